"""From one arrived request to its answer: which service and operation, the checks, the faults."""
from __future__ import annotations

import dataclasses
from typing import Dict, Optional, Tuple
from urllib.parse import parse_qsl

from . import s3 as s3_operations
from .auth import Authenticator, parse_authorization
from .faults import Fault, FaultQueue
from .request_log import RequestRecord
from .s3 import S3
from .sso_portal import SsoPortal, is_portal_request
from .sso_portal import error_answer as sso_error_answer
from .state import State
from .sts import Sts
from .wire import Answer, AwsError, Incoming, error_answer, iso_millis, now, s3_ids, sts_request_id


@dataclasses.dataclass
class Outcome:
    """What to do with one request: `answer` None means hang up without answering."""

    answer: Optional[Answer]
    record: RequestRecord
    fault: Optional[Fault]


def sts_params(incoming: Incoming) -> Dict[str, str]:
    """The query-protocol parameters: the form body of a POST, else the query; the first of repeats."""
    text = incoming.body.decode("utf-8", "replace") if incoming.method == "POST" else incoming.query
    params: Dict[str, str] = {}
    for key, value in parse_qsl(text, keep_blank_values=True):
        params.setdefault(key, value)
    return params


def classify(incoming: Incoming) -> Tuple[Optional[str], str, Dict[str, str]]:
    """(service, operation, STS parameters): the service from the credential scope, else a form Action."""
    if is_portal_request(incoming):
        return "sso", "GetRoleCredentials", {}
    auth = parse_authorization(incoming.header("Authorization"))
    params = sts_params(incoming)
    if auth:
        service = auth.service
    elif "Action" in params:
        service = "sts"
    else:
        service = "s3"
    if service == "sts":
        return service, params.get("Action", "Unknown"), params
    if service != "s3":
        return service, "Unknown", {}
    return service, s3_operations.operation_of(incoming), {}


class Service:
    """Answers requests against a `State`, consulting the fault queue first; knows nothing of sockets."""

    def __init__(self, state: State, faults: FaultQueue, region: Optional[str] = None):
        self.state = state
        self.faults = faults
        self.authenticator = Authenticator(state, region)
        self.sts = Sts(state)
        self.s3 = S3(state)
        self.sso = SsoPortal(state)

    def answer(self, incoming: Incoming) -> Outcome:
        service, operation, params = classify(incoming)
        record = RequestRecord(
            0,
            iso_millis(now()),
            incoming.method,
            incoming.path,
            incoming.query,
            incoming.headers,
            incoming.body,
            service,
            operation,
            incoming.connection_id,
            params,
        )
        if service == "sso":
            fault = self.faults.take(service, operation)
            record.fault = fault.kind if fault else None
            if fault is not None and fault.kind == "error":
                return Outcome(sso_error_answer(fault.status, fault.code, fault.message), record, fault)
            return Outcome(self.sso.handle(incoming), record, fault)
        verdict = self.authenticator.check(incoming, service)
        record.access_key_id, record.region = verdict.access_key_id, verdict.region
        record.signature_ok, record.string_to_sign = verdict.signature_ok, verdict.string_to_sign

        fault = self.faults.take(service, operation)
        if fault is not None:
            record.fault = fault.kind
            scripted = self._scripted_answer(service, fault)
            if scripted is not None or fault.kind == "drop" and not fault.perform:
                return Outcome(scripted, record, fault)
        if verdict.error is not None:
            return Outcome(error_answer(service, verdict.error), record, fault)
        try:
            if service == "sts":
                omitted = fault is not None and fault.kind == "missing_credential"
                answer = self.sts.handle(
                    params, verdict.identity, fault.field if omitted else None, omitted and fault.empty
                )
            else:
                answer = self.s3.handle(operation, incoming, verdict.identity, verdict.region or "us-east-1")
        except AwsError as error:
            answer = error_answer(service, error)
        return Outcome(answer, record, fault)

    @staticmethod
    def _scripted_answer(service: Optional[str], fault: Fault) -> Optional[Answer]:
        """The answer an "error" or "raw" fault puts in place of the real one."""
        if fault.kind == "error":
            error = AwsError(fault.status, fault.code, fault.message)
            if fault.retry_after is not None:
                error.headers.append(("Retry-After", fault.retry_after))
            return error_answer(service, error)
        if fault.kind == "raw":
            headers = [("Content-Type", fault.content_type)] if fault.body else []
            headers += [sts_request_id()] if service == "sts" else s3_ids()
            return Answer(fault.status, headers, fault.body)
        return None
