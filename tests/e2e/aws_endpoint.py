#!/usr/bin/python3
"""A local AWS-compatible endpoint: STS AssumeRole and four S3 bucket operations on one port.

It listens on 127.0.0.1 only and speaks what AWS speaks: the XML shapes of the answers and of the
error bodies, the request-id headers, and Signature Version 4, which it checks on every request with
botocore's own signer. Tests use it in-process (`Endpoint`), the demo runs it as a command:

    /usr/bin/python3 tests/e2e/aws_endpoint.py --port N [--region R] [--state-file F]
        [--accounts-file F] [--log-file F]

which prints its URL on the first line of standard output and serves until SIGTERM or SIGINT.

STS is told from S3 by the service in the signature's credential scope, or, for an unsigned
request, by a form field Action. S3 uses path-style addressing only: `/` (ListBuckets), `/BUCKET`
(CreateBucket), `/BUCKET?versioning` (GetBucketVersioning, PutBucketVersioning).
"""
from __future__ import annotations

import argparse
import base64
import copy
import dataclasses
import hashlib
import hmac
import http.server
import json
import os
import re
import secrets
import signal
import socket
import socketserver
import sys
import threading
import uuid
import xml.etree.ElementTree as ElementTree
from datetime import datetime, timedelta, timezone
from typing import Dict, List, Optional, Tuple
from urllib.parse import parse_qsl, unquote
from xml.sax.saxutils import escape

from botocore.auth import S3SigV4Auth, SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.compat import HTTPHeaders
from botocore.credentials import Credentials

STS_NAMESPACE = "https://sts.amazonaws.com/doc/2011-06-15/"
S3_NAMESPACE = "http://s3.amazonaws.com/doc/2006-03-01/"
STS_VERSION = "2011-06-15"
EMPTY_SHA256 = hashlib.sha256(b"").hexdigest()
MAX_CLOCK_SKEW = timedelta(minutes=15)
REDACTED = "<redacted>"

STS_SIGNATURE_MISMATCH = (
    "The request signature we calculated does not match the signature you provided. "
    "Check your AWS Secret Access Key and signing method. Consult the service documentation for details."
)
S3_SIGNATURE_MISMATCH = (
    "The request signature we calculated does not match the signature you provided. "
    "Check your key and signing method."
)
STS_INVALID_TOKEN = "The security token included in the request is invalid."
S3_INVALID_ACCESS_KEY = "The AWS Access Key Id you provided does not exist in our records."
S3_INVALID_TOKEN = "The provided token is malformed or otherwise invalid."
MFA_INVALID_CODE = "MultiFactorAuthentication failed with invalid MFA one time pass code."
MFA_INVALID_SERIAL = (
    "MultiFactorAuthentication failed, unable to validate MFA code. "
    "Please verify your MFA serial number is valid and associated with this user."
)
BUCKET_ALREADY_EXISTS = (
    "The requested bucket name is not available. The bucket namespace is shared by all users of the "
    "system. Please select a different name and try again."
)
BUCKET_ALREADY_OWNED = "Your previous request to create the named bucket succeeded and you already own it."
MALFORMED_XML = (
    "The XML you provided was not well-formed or did not validate against our published schema"
)
INCOMPATIBLE_CONSTRAINT = "The {} location constraint is incompatible for the region specific endpoint this request was sent to."
PERMANENT_REDIRECT = (
    "The bucket you are attempting to access must be addressed using the specified endpoint. "
    "Please send all future requests to this endpoint."
)

S3_OPERATIONS = ("ListBuckets", "CreateBucket", "GetBucketVersioning", "PutBucketVersioning")
STS_OPERATIONS = ("AssumeRole",)
ROLE_ARN = re.compile(r"^arn:aws[a-z-]*:iam::(\d{12}):role/(?:[\w+=,.@/-]*/)?([\w+=,.@-]+)$")
REGION_NAME = re.compile(r"^[a-z]{2}(-gov|-iso[a-z]?)?-[a-z]+-\d$")
BUCKET_NAME = re.compile(r"^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$")
IPV4_LIKE = re.compile(r"^\d+\.\d+\.\d+\.\d+$")


def _now() -> datetime:
    return datetime.now(timezone.utc)


def _iso(moment: datetime) -> str:
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def _iso_millis(moment: datetime) -> str:
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{moment.microsecond // 1000:03d}Z"


def _random_text(alphabet: str, length: int) -> str:
    return "".join(secrets.choice(alphabet) for _ in range(length))


def _same(given: str, expected: str) -> bool:
    """Constant-time comparison of two texts (any characters)."""
    return hmac.compare_digest(given.encode("utf-8", "surrogateescape"), expected.encode("utf-8", "surrogateescape"))


def _amz_stamp(moment: datetime) -> str:
    return moment.strftime("%Y%m%dT%H%M%SZ")


def new_access_key_id(prefix: str = "AKIA") -> str:
    """A random access key id in AWS's form (20 characters of A-Z and 2-7)."""
    return prefix + _random_text("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 16)


def new_secret_access_key() -> str:
    """A random 40-character secret key over the base64 alphabet, as AWS issues them."""
    return base64.b64encode(secrets.token_bytes(30)).decode()


def new_session_token() -> str:
    """A random session token: long base64 text with '+', '/' and '=' likely in it."""
    return base64.b64encode(secrets.token_bytes(250)).decode()


# ----------------------------------------------------------------------------------------------
# Identities, roles and buckets


@dataclasses.dataclass
class Identity:
    """One set of keys the endpoint accepts, and who signs with them."""

    access_key_id: str
    secret_access_key: str
    account_id: str
    session_token: Optional[str] = None
    arn: str = ""
    expiration: Optional[datetime] = None

    def expired(self) -> bool:
        return self.expiration is not None and self.expiration <= _now()


@dataclasses.dataclass
class Role:
    """An assumable role; when `mfa_serial` is set, AssumeRole needs that device and `mfa_code`."""

    arn: str
    account_id: str
    name: str
    mfa_serial: Optional[str] = None
    mfa_code: Optional[str] = None
    max_session_duration: int = 3600


@dataclasses.dataclass
class Bucket:
    """A bucket; `region` None means it answers requests signed for any region."""

    name: str
    account_id: str
    region: Optional[str] = None
    versioning: Optional[str] = None
    created: datetime = dataclasses.field(default_factory=_now)


@dataclasses.dataclass
class IssuedCredentials:
    """Temporary credentials that AssumeRole handed out."""

    access_key_id: str
    secret_access_key: str
    session_token: str
    expiration: datetime
    role_arn: str
    session_name: str


class State:
    """Known identities, roles and buckets; every method is safe to call from any thread.

    With a state file, the buckets are read from it at start and written back after each change.
    """

    def __init__(self, state_file: Optional[str] = None):
        self.lock = threading.RLock()
        self.identities: Dict[str, Identity] = {}
        self.roles: Dict[str, Role] = {}
        self.buckets: Dict[str, Bucket] = {}
        self.issued: List[IssuedCredentials] = []
        self.state_file = state_file
        if state_file and os.path.exists(state_file):
            self._load_buckets(state_file)

    def add_identity(self, identity: Identity) -> Identity:
        with self.lock:
            self.identities[identity.access_key_id] = identity
        return identity

    def identity(self, access_key_id: str) -> Optional[Identity]:
        with self.lock:
            return self.identities.get(access_key_id)

    def add_role(self, role: Role) -> Role:
        with self.lock:
            self.roles[role.arn] = role
        return role

    def role(self, arn: str) -> Optional[Role]:
        with self.lock:
            return self.roles.get(arn)

    def bucket(self, name: str) -> Optional[Bucket]:
        with self.lock:
            found = self.buckets.get(name)
            return copy.copy(found) if found else None

    def buckets_of(self, account_id: str) -> List[Bucket]:
        with self.lock:
            owned = [copy.copy(b) for b in self.buckets.values() if b.account_id == account_id]
        return sorted(owned, key=lambda b: b.name)

    def put_bucket(self, bucket: Bucket) -> None:
        with self.lock:
            self.buckets[bucket.name] = bucket
            self._save()

    def create_bucket_if_absent(self, bucket: Bucket) -> Optional[Bucket]:
        """Stores `bucket` unless the name is taken; returns the bucket that holds the name then."""
        with self.lock:
            existing = self.buckets.get(bucket.name)
            if existing:
                return copy.copy(existing)
            self.buckets[bucket.name] = bucket
            self._save()
            return None

    def set_versioning(self, name: str, status: Optional[str]) -> None:
        with self.lock:
            self.buckets[name].versioning = status
            self._save()

    def _load_buckets(self, path: str) -> None:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        for entry in data.get("buckets", []):
            created = datetime.fromisoformat(entry["created"]) if entry.get("created") else _now()
            self.buckets[entry["name"]] = Bucket(
                entry["name"], entry["account_id"], entry.get("region"), entry.get("versioning"), created
            )

    def _save(self) -> None:
        if not self.state_file:
            return
        data = {
            "buckets": [
                {
                    "name": b.name,
                    "account_id": b.account_id,
                    "region": b.region,
                    "versioning": b.versioning,
                    "created": b.created.isoformat(),
                }
                for b in sorted(self.buckets.values(), key=lambda b: b.name)
            ]
        }
        temporary = f"{self.state_file}.tmp{os.getpid()}"
        with open(temporary, "w", encoding="utf-8") as f:
            json.dump(data, f, indent=2)
            f.write("\n")
        os.replace(temporary, self.state_file)


# ----------------------------------------------------------------------------------------------
# Scripted faults


@dataclasses.dataclass
class Fault:
    """One scripted misbehaviour, used up by the next request that matches `operation`/`service`.

    kinds:
      "error"   answer `status` with an AWS error body of `code` and `message` in the service's
                format (and a Retry-After header when `retry_after` is set)
      "raw"     answer `status` with `body` as it stands (malformed XML, an empty body, ...)
      "drop"    close the connection without answering (after carrying out the operation when
                `perform` is true, so that the work is done but the answer lost)
      "truncate" carry out the operation, send its answer's headers and only the first half of its
                body (nothing of an empty one, announced as 64 bytes), then close the connection
      "slow"    answer normally, `delay` seconds late
      "missing_credential"  a 200 AssumeRole answer lacking `field` (AccessKeyId, SecretAccessKey
                or SessionToken), or holding it empty when `empty` is true
    `delay` postpones every kind, not only "slow".
    """

    kind: str
    operation: Optional[str] = None
    service: Optional[str] = None
    status: int = 500
    code: str = ""
    message: str = ""
    retry_after: Optional[str] = None
    body: bytes = b""
    content_type: str = "application/xml"
    delay: float = 0.0
    perform: bool = False
    field: str = ""
    empty: bool = False

    @classmethod
    def error(cls, status: int, code: str, message: str, operation: Optional[str] = None, retry_after=None):
        after = None if retry_after is None else str(retry_after)
        return cls("error", operation, status=status, code=code, message=message, retry_after=after)

    @classmethod
    def internal_error(cls, operation: Optional[str] = None):
        return cls.error(500, "InternalError", "We encountered an internal error. Please try again.", operation)

    @classmethod
    def slow_down(cls, operation: Optional[str] = None, retry_after=None):
        return cls.error(503, "SlowDown", "Please reduce your request rate.", operation, retry_after)

    @classmethod
    def throttling(cls, operation: str = "AssumeRole"):
        return cls.error(400, "Throttling", "Rate exceeded", operation)

    @classmethod
    def raw(cls, status: int, body: bytes, operation: Optional[str] = None, content_type="application/xml"):
        return cls("raw", operation, status=status, body=body, content_type=content_type)

    @classmethod
    def drop(cls, operation: Optional[str] = None, perform: bool = False):
        return cls("drop", operation, perform=perform)

    @classmethod
    def truncate(cls, operation: Optional[str] = None):
        return cls("truncate", operation)

    @classmethod
    def slow(cls, seconds: float, operation: Optional[str] = None):
        return cls("slow", operation, delay=seconds)

    @classmethod
    def missing_credential(cls, field: str, empty: bool = False):
        if field not in ("AccessKeyId", "SecretAccessKey", "SessionToken"):
            raise ValueError(f"not a credential value: {field}")
        return cls("missing_credential", "AssumeRole", field=field, empty=empty)

    def matches(self, service: Optional[str], operation: str) -> bool:
        return (self.operation is None or self.operation == operation) and (
            self.service is None or self.service == service
        )


class FaultQueue:
    """Faults in the order the test added them; each request takes the first one that matches."""

    def __init__(self):
        self._lock = threading.Lock()
        self._faults: List[Fault] = []

    def add(self, fault: Fault, times: int = 1) -> None:
        with self._lock:
            self._faults.extend(copy.copy(fault) for _ in range(times))

    def clear(self) -> None:
        with self._lock:
            self._faults.clear()

    def pending(self) -> List[Fault]:
        with self._lock:
            return list(self._faults)

    def take(self, service: Optional[str], operation: str) -> Optional[Fault]:
        with self._lock:
            for index, fault in enumerate(self._faults):
                if fault.matches(service, operation):
                    return self._faults.pop(index)
        return None


# ----------------------------------------------------------------------------------------------
# Request log


@dataclasses.dataclass
class RequestRecord:
    """What arrived and how it was answered."""

    seq: int
    time: str
    method: str
    path: str
    query: str
    headers: List[Tuple[str, str]]
    body: bytes
    service: Optional[str]
    operation: str
    connection_id: int
    params: Dict[str, str] = dataclasses.field(default_factory=dict)
    access_key_id: Optional[str] = None
    region: Optional[str] = None
    signature_ok: Optional[bool] = None
    string_to_sign: str = ""
    status: int = 0
    error_code: Optional[str] = None
    fault: Optional[str] = None

    def header(self, name: str) -> Optional[str]:
        """The first value of header `name` (any case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def redacted(self) -> dict:
        """The record as JSON-ready data with the signature, session token and MFA code hidden."""
        headers = []
        for key, value in self.headers:
            if key.lower() == "authorization":
                value = re.sub(r"Signature=[0-9a-fA-F]*", "Signature=" + REDACTED, value)
            elif key.lower() == "x-amz-security-token":
                value = REDACTED
            headers.append([key, value])
        params = {k: (REDACTED if k == "TokenCode" else v) for k, v in self.params.items()}
        body = re.sub(r"(^|&)TokenCode=[^&]*", r"\1TokenCode=" + REDACTED, self.body.decode("utf-8", "replace"))
        data = dataclasses.asdict(self)
        data.update(headers=headers, params=params, body=body)
        return data


class RequestLog:
    """Every request in arrival order; optionally also appended to a file as JSON lines."""

    def __init__(self, log_file: Optional[str] = None):
        self._lock = threading.Lock()
        self._records: List[RequestRecord] = []
        self._log_file = log_file

    def append(self, record: RequestRecord) -> None:
        with self._lock:
            record.seq = len(self._records) + 1
            self._records.append(record)
            if self._log_file:
                with open(self._log_file, "a", encoding="utf-8") as f:
                    f.write(json.dumps(record.redacted()) + "\n")

    def all(self) -> List[RequestRecord]:
        with self._lock:
            return list(self._records)

    def operations(self) -> List[str]:
        return [r.operation for r in self.all()]

    def of(self, operation: str) -> List[RequestRecord]:
        return [r for r in self.all() if r.operation == operation]

    def clear(self) -> None:
        with self._lock:
            self._records.clear()

    def __len__(self) -> int:
        return len(self.all())

    def __iter__(self):
        return iter(self.all())

    def __getitem__(self, index):
        return self.all()[index]


# ----------------------------------------------------------------------------------------------
# Answers


class AwsError(Exception):
    """An error answer; `extra` holds additional elements of S3's error body."""

    def __init__(self, status: int, code: str, message: str, extra=(), headers=()):
        super().__init__(f"{code}: {message}")
        self.status = status
        self.code = code
        self.message = message
        self.extra = list(extra)
        self.headers = list(headers)


@dataclasses.dataclass
class Answer:
    status: int
    headers: List[Tuple[str, str]]
    body: bytes
    error_code: Optional[str] = None


def _xml(text: str) -> bytes:
    return ('<?xml version="1.0" encoding="UTF-8"?>\n' + text).encode()


def _s3_ids() -> List[Tuple[str, str]]:
    request_id = secrets.token_hex(8).upper()
    host_id = base64.b64encode(secrets.token_bytes(48)).decode()
    return [("x-amz-request-id", request_id), ("x-amz-id-2", host_id)]


def s3_error_answer(error: AwsError) -> Answer:
    ids = _s3_ids()
    parts = [f"<Code>{escape(error.code)}</Code>", f"<Message>{escape(error.message)}</Message>"]
    parts += [f"<{tag}>{escape(value)}</{tag}>" for tag, value in error.extra]
    parts += [f"<RequestId>{ids[0][1]}</RequestId>", f"<HostId>{ids[1][1]}</HostId>"]
    body = _xml("<Error>" + "".join(parts) + "</Error>")
    headers = [("Content-Type", "application/xml")] + ids + error.headers
    return Answer(error.status, headers, body, error.code)


def sts_error_answer(error: AwsError) -> Answer:
    request_id = str(uuid.uuid4())
    kind = "Sender" if error.status < 500 else "Receiver"
    body = (
        f'<ErrorResponse xmlns="{STS_NAMESPACE}">\n'
        f"  <Error>\n    <Type>{kind}</Type>\n    <Code>{escape(error.code)}</Code>\n"
        f"    <Message>{escape(error.message)}</Message>\n  </Error>\n"
        f"  <RequestId>{request_id}</RequestId>\n</ErrorResponse>\n"
    ).encode()
    headers = [("x-amzn-RequestId", request_id), ("Content-Type", "text/xml")] + error.headers
    return Answer(error.status, headers, body, error.code)


def error_answer(service: Optional[str], error: AwsError) -> Answer:
    return sts_error_answer(error) if service == "sts" else s3_error_answer(error)


def s3_answer(body: bytes = b"", headers=()) -> Answer:
    content = [("Content-Type", "application/xml")] if body else []
    return Answer(200, content + _s3_ids() + list(headers), body)


# ----------------------------------------------------------------------------------------------
# Signature Version 4


@dataclasses.dataclass
class Incoming:
    """One request as it arrived."""

    method: str
    host: str
    path: str
    query: str
    headers: List[Tuple[str, str]]
    body: bytes
    connection_id: int

    def header(self, name: str) -> Optional[str]:
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    @property
    def target(self) -> str:
        return self.path + ("?" + self.query if self.query else "")


@dataclasses.dataclass
class Authorization:
    access_key_id: str
    date: str
    region: str
    service: str
    signed_headers: List[str]
    signature: str


def parse_authorization(value: Optional[str]) -> Optional[Authorization]:
    """The parts of an `AWS4-HMAC-SHA256 Credential=..., SignedHeaders=..., Signature=...` header."""
    if not value or not value.startswith("AWS4-HMAC-SHA256 "):
        return None
    fields = {}
    for part in value[len("AWS4-HMAC-SHA256 "):].split(","):
        key, _, item = part.strip().partition("=")
        fields[key] = item
    scope = fields.get("Credential", "").split("/")
    if len(scope) != 5 or scope[4] != "aws4_request" or "SignedHeaders" not in fields or "Signature" not in fields:
        return None
    return Authorization(scope[0], scope[1], scope[2], scope[3], fields["SignedHeaders"].split(";"), fields["Signature"])


def expected_signature(incoming: Incoming, auth: Authorization, identity: Identity, amz_date: str) -> Tuple[str, str]:
    """botocore's signature over the request rebuilt from the signed headers; and its string to sign."""
    signed = set(auth.signed_headers)
    headers = HTTPHeaders()
    for key, value in incoming.headers:
        if key.lower() in signed:
            headers[key] = value
    request = AWSRequest(method=incoming.method, url=f"http://{incoming.host}{incoming.target}", data=incoming.body)
    request.headers = headers
    request.context["timestamp"] = amz_date
    credentials = Credentials(identity.access_key_id, identity.secret_access_key, identity.session_token)
    signer_class = S3SigV4Auth if auth.service == "s3" else SigV4Auth
    signer = signer_class(credentials, auth.service, auth.region)
    canonical = signer.canonical_request(request)
    string_to_sign = signer.string_to_sign(request, canonical)
    return signer.signature(string_to_sign, request), string_to_sign


# ----------------------------------------------------------------------------------------------
# The service


class Service:
    """Answers requests against a `State`; knows nothing of sockets."""

    def __init__(self, state: State, region: Optional[str] = None):
        self.state = state
        self.region = region

    # -- classification --

    @staticmethod
    def classify(incoming: Incoming) -> Tuple[Optional[str], str, Dict[str, str]]:
        """(service, operation, STS parameters) of a request."""
        auth = parse_authorization(incoming.header("Authorization"))
        params = Service._sts_params(incoming)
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
        return service, Service._s3_operation(incoming), {}

    @staticmethod
    def _sts_params(incoming: Incoming) -> Dict[str, str]:
        if incoming.method == "POST":
            text = incoming.body.decode("utf-8", "replace")
        else:
            text = incoming.query
        params: Dict[str, str] = {}
        for key, value in parse_qsl(text, keep_blank_values=True):
            params.setdefault(key, value)
        return params

    @staticmethod
    def _s3_operation(incoming: Incoming) -> str:
        bucket = unquote(incoming.path.lstrip("/"))
        keys = {k for k, _ in parse_qsl(incoming.query, keep_blank_values=True)}
        if "/" in bucket:
            return "Unknown"
        if incoming.method == "GET" and not bucket and not keys:
            return "ListBuckets"
        if incoming.method == "PUT" and bucket and not keys:
            return "CreateBucket"
        if bucket and keys == {"versioning"}:
            return {"GET": "GetBucketVersioning", "PUT": "PutBucketVersioning"}.get(incoming.method, "Unknown")
        return "Unknown"

    # -- authentication --

    def authenticate(self, incoming: Incoming, service: Optional[str], record: RequestRecord) -> Identity:
        """The signer's identity; raises the AwsError AWS would answer for a bad signature."""
        is_sts = service == "sts"
        raw = incoming.header("Authorization")
        if raw is None:
            if is_sts:
                raise AwsError(403, "MissingAuthenticationToken", "Request is missing Authentication Token")
            raise AwsError(403, "AccessDenied", "Access Denied")
        auth = parse_authorization(raw)
        if auth is None:
            if is_sts:
                raise AwsError(400, "IncompleteSignature", f"Authorization header is malformed: {raw.split(' ')[0]}")
            raise AwsError(400, "AuthorizationHeaderMalformed", "The authorization header is malformed.")
        record.access_key_id = auth.access_key_id
        record.region = auth.region

        amz_date = incoming.header("X-Amz-Date")
        moment = self._parse_amz_date(amz_date)
        if moment is None:
            if is_sts:
                raise AwsError(
                    400,
                    "IncompleteSignature",
                    "Authorization header requires existence of either a 'X-Amz-Date' or a 'Date' header.",
                )
            raise AwsError(403, "AccessDenied", "AWS authentication requires a valid Date or x-amz-date header")

        identity = self.state.identity(auth.access_key_id)
        token = incoming.header("X-Amz-Security-Token")
        if identity is None:
            if is_sts:
                raise AwsError(403, "InvalidClientTokenId", STS_INVALID_TOKEN)
            raise AwsError(403, "InvalidAccessKeyId", S3_INVALID_ACCESS_KEY, [("AWSAccessKeyId", auth.access_key_id)])
        if identity.session_token is not None and token is None:
            if is_sts:
                raise AwsError(403, "InvalidClientTokenId", STS_INVALID_TOKEN)
            raise AwsError(403, "InvalidAccessKeyId", S3_INVALID_ACCESS_KEY, [("AWSAccessKeyId", auth.access_key_id)])
        if token is not None and not _same(token, identity.session_token or ""):
            if is_sts:
                raise AwsError(403, "InvalidClientTokenId", STS_INVALID_TOKEN)
            raise AwsError(400, "InvalidToken", S3_INVALID_TOKEN)

        signature, string_to_sign = expected_signature(incoming, auth, identity, amz_date)
        record.string_to_sign = string_to_sign
        record.signature_ok = _same(signature, auth.signature)
        if not record.signature_ok:
            if is_sts:
                raise AwsError(403, "SignatureDoesNotMatch", STS_SIGNATURE_MISMATCH)
            raise AwsError(
                403,
                "SignatureDoesNotMatch",
                S3_SIGNATURE_MISMATCH,
                [("AWSAccessKeyId", auth.access_key_id), ("StringToSign", string_to_sign)],
            )

        self._check_clock(moment, amz_date, is_sts)
        if identity.expired():
            if is_sts:
                raise AwsError(403, "ExpiredToken", "The security token included in the request is expired")
            raise AwsError(400, "ExpiredToken", "The provided token has expired.")
        if not is_sts:
            self._check_s3_headers(incoming, auth)
        return identity

    @staticmethod
    def _parse_amz_date(value: Optional[str]) -> Optional[datetime]:
        try:
            return datetime.strptime(value or "", "%Y%m%dT%H%M%SZ").replace(tzinfo=timezone.utc)
        except ValueError:
            return None

    @staticmethod
    def _check_clock(moment: datetime, amz_date: str, is_sts: bool) -> None:
        now = _now()
        if abs(now - moment) <= MAX_CLOCK_SKEW:
            return
        if is_sts:
            earliest, latest, current = (_amz_stamp(now - MAX_CLOCK_SKEW), _amz_stamp(now + MAX_CLOCK_SKEW), _amz_stamp(now))
            if moment < now:
                text = f"Signature expired: {amz_date} is now earlier than {earliest} ({current} - 15 min.)"
            else:
                text = f"Signature not yet current: {amz_date} is still later than {latest} ({current} + 15 min.)"
            raise AwsError(403, "SignatureDoesNotMatch", text)
        raise AwsError(
            403,
            "RequestTimeTooSkewed",
            "The difference between the request time and the current time is too large.",
            [("RequestTime", amz_date), ("ServerTime", _iso(now)), ("MaxAllowedSkewMilliseconds", "900000")],
        )

    def _check_s3_headers(self, incoming: Incoming, auth: Authorization) -> None:
        unsigned = sorted(
            {k.lower() for k, _ in incoming.headers if k.lower().startswith("x-amz-")} - set(auth.signed_headers)
        )
        if unsigned:
            raise AwsError(
                403,
                "AccessDenied",
                "There were headers present in the request which were not signed",
                [("HeadersNotSigned", ", ".join(unsigned))],
            )
        claimed = incoming.header("X-Amz-Content-Sha256")
        if claimed is None:
            raise AwsError(400, "InvalidRequest", "Missing required header for this request: x-amz-content-sha256")
        computed = hashlib.sha256(incoming.body).hexdigest()
        if claimed != "UNSIGNED-PAYLOAD" and claimed != computed:
            raise AwsError(
                400,
                "XAmzContentSHA256Mismatch",
                "The provided 'x-amz-content-sha256' header does not match what was computed.",
                [("ClientComputedContentSHA256", claimed), ("S3ComputedContentSHA256", computed)],
            )
        if self.region is not None and auth.region != self.region:
            raise AwsError(
                400,
                "AuthorizationHeaderMalformed",
                f"The authorization header is malformed; the region '{auth.region}' is wrong; expecting '{self.region}'",
                [("Region", self.region)],
            )

    # -- operations --

    def handle(self, operation: str, incoming: Incoming, identity: Identity, record: RequestRecord, fault):
        if record.service == "sts":
            return self._sts(operation, record.params, identity, fault)
        bucket = unquote(incoming.path.lstrip("/"))
        region = record.region or "us-east-1"
        if operation == "ListBuckets":
            return self.list_buckets(identity)
        if operation == "CreateBucket":
            return self.create_bucket(bucket, incoming.body, identity, region)
        if operation == "GetBucketVersioning":
            return self.get_bucket_versioning(bucket, identity, region)
        if operation == "PutBucketVersioning":
            return self.put_bucket_versioning(bucket, incoming, identity, region)
        raise AwsError(501, "NotImplemented", "A header you provided implies functionality that is not implemented")

    def _sts(self, action: str, params: Dict[str, str], identity: Identity, fault) -> Answer:
        version = params.get("Version")
        if action not in STS_OPERATIONS or version != STS_VERSION:
            raise AwsError(400, "InvalidAction", f"Could not find operation {action} for version {version or 'NO_VERSION_SPECIFIED'}")
        return self.assume_role(params, identity, fault)

    @staticmethod
    def _validate_assume_role(params: Dict[str, str]) -> List[str]:
        problems = []

        def check(field: str, name: str, low: int, high: int, pattern: Optional[str], required: bool) -> None:
            value = params.get(field)
            if value is None:
                if required:
                    problems.append(f"Value null at '{name}' failed to satisfy constraint: Member must not be null")
                return
            shown = f"Value '{value}' at '{name}' failed to satisfy constraint: "
            if pattern and not re.fullmatch(pattern, value):
                problems.append(shown + f"Member must satisfy regular expression pattern: {pattern}")
            if len(value) < low:
                problems.append(shown + f"Member must have length greater than or equal to {low}")
            if len(value) > high:
                problems.append(shown + f"Member must have length less than or equal to {high}")

        check("RoleArn", "roleArn", 20, 2048, None, True)
        check("RoleSessionName", "roleSessionName", 2, 64, r"[\w+=,.@-]*", True)
        check("SerialNumber", "serialNumber", 9, 256, r"[\w+=/:,.@-]*", False)
        # The one-time code is a secret: unlike the other values, it is never echoed back.
        code = params.get("TokenCode")
        if code is not None:
            shown = "Value at 'tokenCode' failed to satisfy constraint: "
            if not re.fullmatch(r"[0-9]*", code):
                problems.append(shown + "Member must satisfy regular expression pattern: [\\d]*")
            if len(code) != 6:
                problems.append(shown + f"Member must have length {'greater' if len(code) < 6 else 'less'} than or equal to 6")
        duration = params.get("DurationSeconds", "3600")
        if not duration.isdigit() or not 900 <= int(duration) <= 43200:
            problems.append(
                f"Value '{duration}' at 'durationSeconds' failed to satisfy constraint: "
                "Member must have value between 900 and 43200"
            )
        return problems

    def assume_role(self, params: Dict[str, str], caller: Identity, fault) -> Answer:
        problems = self._validate_assume_role(params)
        if problems:
            count = f"{len(problems)} validation error{'s' if len(problems) > 1 else ''} detected: "
            raise AwsError(400, "ValidationError", count + "; ".join(problems))
        arn = params["RoleArn"]
        session_name = params["RoleSessionName"]
        not_authorized = AwsError(
            403, "AccessDenied", f"User: {caller.arn} is not authorized to perform: sts:AssumeRole on resource: {arn}"
        )
        role = self.state.role(arn)
        if role is None:
            raise not_authorized
        if role.mfa_serial is not None:
            serial, code = params.get("SerialNumber"), params.get("TokenCode")
            if serial is None or code is None:
                raise not_authorized
            if serial != role.mfa_serial:
                raise AwsError(403, "AccessDenied", MFA_INVALID_SERIAL)
            if not _same(code, role.mfa_code or ""):
                raise AwsError(403, "AccessDenied", MFA_INVALID_CODE)
        duration = int(params.get("DurationSeconds", "3600"))
        if duration > role.max_session_duration:
            raise AwsError(
                400, "ValidationError", "The requested DurationSeconds exceeds the MaxSessionDuration set for this role."
            )

        expiration = (_now() + timedelta(seconds=duration)).replace(microsecond=0)
        issued = IssuedCredentials(
            new_access_key_id("ASIA"), new_secret_access_key(), new_session_token(), expiration, arn, session_name
        )
        user_arn = f"arn:aws:sts::{role.account_id}:assumed-role/{role.name}/{session_name}"
        self.state.add_identity(
            Identity(
                issued.access_key_id,
                issued.secret_access_key,
                role.account_id,
                issued.session_token,
                user_arn,
                expiration,
            )
        )
        with self.state.lock:
            self.state.issued.append(issued)
        role_id = "AROA" + hashlib.sha256(arn.encode()).hexdigest()[:17].upper()

        values = {
            "AccessKeyId": issued.access_key_id,
            "SecretAccessKey": issued.secret_access_key,
            "SessionToken": issued.session_token,
        }
        credentials = []
        for name, value in values.items():
            if fault is not None and fault.kind == "missing_credential" and fault.field == name:
                if fault.empty:
                    credentials.append(f"      <{name}></{name}>\n")
                continue
            credentials.append(f"      <{name}>{escape(value)}</{name}>\n")
        credentials.append(f"      <Expiration>{_iso(expiration)}</Expiration>\n")
        request_id = str(uuid.uuid4())
        body = (
            f'<AssumeRoleResponse xmlns="{STS_NAMESPACE}">\n'
            "  <AssumeRoleResult>\n"
            "    <AssumedRoleUser>\n"
            f"      <AssumedRoleId>{role_id}:{escape(session_name)}</AssumedRoleId>\n"
            f"      <Arn>{escape(user_arn)}</Arn>\n"
            "    </AssumedRoleUser>\n"
            "    <Credentials>\n" + "".join(credentials) + "    </Credentials>\n"
            "  </AssumeRoleResult>\n"
            "  <ResponseMetadata>\n"
            f"    <RequestId>{request_id}</RequestId>\n"
            "  </ResponseMetadata>\n"
            "</AssumeRoleResponse>\n"
        ).encode()
        return Answer(200, [("x-amzn-RequestId", request_id), ("Content-Type", "text/xml")], body)

    def list_buckets(self, identity: Identity) -> Answer:
        entries = "".join(
            f"<Bucket><Name>{escape(b.name)}</Name><CreationDate>{_iso_millis(b.created)}</CreationDate></Bucket>"
            for b in self.state.buckets_of(identity.account_id)
        )
        owner = f"<Owner><ID>{canonical_user_id(identity.account_id)}</ID><DisplayName>account-{identity.account_id}</DisplayName></Owner>"
        body = _xml(f'<ListAllMyBucketsResult xmlns="{S3_NAMESPACE}">{owner}<Buckets>{entries}</Buckets></ListAllMyBucketsResult>')
        return s3_answer(body)

    def create_bucket(self, name: str, body: bytes, identity: Identity, region: str) -> Answer:
        if not valid_bucket_name(name):
            raise AwsError(400, "InvalidBucketName", "The specified bucket is not valid.", [("BucketName", name)])
        constraint = self._location_constraint(body)
        if constraint == "":
            constraint = None
        if constraint is not None and (constraint == "us-east-1" or not REGION_NAME.match(constraint)):
            raise AwsError(
                400,
                "InvalidLocationConstraint",
                "The specified location-constraint is not valid",
                [("LocationConstraint", constraint)],
            )
        if constraint is None and region != "us-east-1":
            raise AwsError(400, "IllegalLocationConstraintException", INCOMPATIBLE_CONSTRAINT.format("unspecified"))
        if constraint is not None and constraint != region:
            raise AwsError(400, "IllegalLocationConstraintException", INCOMPATIBLE_CONSTRAINT.format(constraint))
        existing = self.state.create_bucket_if_absent(Bucket(name, identity.account_id, region))
        if existing is not None:
            if existing.account_id == identity.account_id:
                raise AwsError(409, "BucketAlreadyOwnedByYou", BUCKET_ALREADY_OWNED, [("BucketName", name)])
            raise AwsError(409, "BucketAlreadyExists", BUCKET_ALREADY_EXISTS, [("BucketName", name)])
        location = f"/{name}" if region == "us-east-1" else f"http://{name}.s3.amazonaws.com/"
        return s3_answer(headers=[("Location", location)])

    @staticmethod
    def _location_constraint(body: bytes) -> Optional[str]:
        if not body.strip():
            return None
        root = parse_xml(body)
        if local_name(root.tag) != "CreateBucketConfiguration":
            raise AwsError(400, "MalformedXML", MALFORMED_XML)
        for child in root:
            if local_name(child.tag) == "LocationConstraint":
                return (child.text or "").strip()
        return None

    def _owned_bucket(self, name: str, identity: Identity, region: str) -> Bucket:
        bucket = self.state.bucket(name)
        if bucket is None:
            raise AwsError(404, "NoSuchBucket", "The specified bucket does not exist", [("BucketName", name)])
        if bucket.region is not None and bucket.region != region:
            raise AwsError(
                301,
                "PermanentRedirect",
                PERMANENT_REDIRECT,
                [("Endpoint", f"{name}.s3.{bucket.region}.amazonaws.com"), ("Bucket", name)],
                [("x-amz-bucket-region", bucket.region)],
            )
        if bucket.account_id != identity.account_id:
            raise AwsError(403, "AccessDenied", "Access Denied")
        return bucket

    def get_bucket_versioning(self, name: str, identity: Identity, region: str) -> Answer:
        bucket = self._owned_bucket(name, identity, region)
        if bucket.versioning is None:
            body = _xml(f'<VersioningConfiguration xmlns="{S3_NAMESPACE}"/>')
        else:
            body = _xml(f'<VersioningConfiguration xmlns="{S3_NAMESPACE}"><Status>{bucket.versioning}</Status></VersioningConfiguration>')
        return s3_answer(body)

    def put_bucket_versioning(self, name: str, incoming: Incoming, identity: Identity, region: str) -> Answer:
        digest = incoming.header("Content-MD5")
        if digest is None:
            raise AwsError(400, "InvalidRequest", "Missing required header for this request: Content-MD5")
        try:
            claimed = base64.b64decode(digest, validate=True)
        except ValueError:
            claimed = b""
        if len(claimed) != 16:
            raise AwsError(400, "InvalidDigest", "The Content-MD5 you specified was invalid.", [("Content-MD5", digest)])
        if claimed != hashlib.md5(incoming.body).digest():
            raise AwsError(
                400,
                "BadDigest",
                "The Content-MD5 you specified did not match what we received.",
                [("ExpectedDigest", digest), ("CalculatedDigest", base64.b64encode(hashlib.md5(incoming.body).digest()).decode())],
            )
        self._owned_bucket(name, identity, region)
        root = parse_xml(incoming.body)
        if local_name(root.tag) != "VersioningConfiguration":
            raise AwsError(400, "MalformedXML", MALFORMED_XML)
        status = None
        for child in root:
            if local_name(child.tag) == "Status":
                status = (child.text or "").strip()
                if status not in ("Enabled", "Suspended"):
                    raise AwsError(400, "MalformedXML", MALFORMED_XML)
        if status is not None:
            self.state.set_versioning(name, status)
        return s3_answer()


def parse_xml(body: bytes) -> ElementTree.Element:
    try:
        return ElementTree.fromstring(body)
    except ElementTree.ParseError:
        raise AwsError(400, "MalformedXML", MALFORMED_XML) from None


def local_name(tag: str) -> str:
    return tag.rpartition("}")[2]


def canonical_user_id(account_id: str) -> str:
    return hashlib.sha256(account_id.encode()).hexdigest()


def valid_bucket_name(name: str) -> bool:
    """S3's naming rules for new buckets."""
    return (
        bool(BUCKET_NAME.match(name))
        and ".." not in name
        and not IPV4_LIKE.match(name)
        and not name.startswith(("xn--", "sthree-"))
        and not name.endswith(("-s3alias", "--ol-s3"))
    )


# ----------------------------------------------------------------------------------------------
# HTTP


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "AmazonS3"
    sys_version = ""
    server: "_Server"

    def setup(self) -> None:
        super().setup()
        self.connection_id = self.server.register(self.connection)

    def finish(self) -> None:
        try:
            super().finish()
        finally:
            self.server.unregister(self.connection)

    def log_message(self, format, *args) -> None:  # noqa: A002 - the base class's name
        pass

    def do_GET(self) -> None:
        self._exchange()

    do_PUT = do_POST = do_DELETE = do_HEAD = do_GET

    def _read_body(self) -> Optional[bytes]:
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        if not length.strip().isdigit():
            return None
        body = self.rfile.read(int(length))
        return body if len(body) == int(length) else None

    def _exchange(self) -> None:
        endpoint: Endpoint = self.server.endpoint
        try:
            body = self._read_body()
        except (ValueError, OSError):
            body = None
        if body is None:
            self.close_connection = True
            self._send(Answer(400, [("Content-Type", "text/plain")], b"malformed request body\n"))
            return
        path, _, query = self.path.partition("?")
        incoming = Incoming(
            self.command,
            self.headers.get("Host") or f"127.0.0.1:{self.server.server_port}",
            path,
            query,
            list(self.headers.items()),
            body,
            self.connection_id,
        )
        answer, record, fault = endpoint.answer(incoming)
        if fault is not None and fault.delay:
            endpoint.wait(fault.delay)
        record.status = answer.status if answer else 0
        record.error_code = answer.error_code if answer else None
        endpoint.requests.append(record)
        if answer is None or fault is not None and fault.kind == "drop":
            self._drop()
        elif fault is not None and fault.kind == "truncate":
            self._send_truncated(answer)
        else:
            self._send(answer)

    def _drop(self) -> None:
        self.close_connection = True
        try:
            self.wfile.flush()
        except OSError:
            pass
        _shut(self.connection)

    def _send(self, answer: Answer) -> None:
        self._send_head(answer, len(answer.body))
        if self.command != "HEAD":
            self.wfile.write(answer.body)
        self.wfile.flush()

    def _send_truncated(self, answer: Answer) -> None:
        """Announces the whole answer (or 64 bytes for an empty one), sends half of it and hangs up."""
        self._send_head(answer, len(answer.body) or 64)
        self.wfile.write(answer.body[: len(answer.body) // 2])
        self._drop()

    def _send_head(self, answer: Answer, content_length: int) -> None:
        self.send_response(answer.status)
        for key, value in answer.headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(content_length))
        self.end_headers()


def _shut(connection: socket.socket) -> None:
    try:
        connection.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = False
    block_on_close = True

    def __init__(self, port: int, endpoint: "Endpoint"):
        self.endpoint = endpoint
        self._connections: Dict[socket.socket, int] = {}
        self._connections_lock = threading.Lock()
        self._next_connection = 0
        self._closing = False
        super().__init__(("127.0.0.1", port), _Handler)

    def server_bind(self) -> None:
        # HTTPServer's own server_bind looks the host name up, which is slow without DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def register(self, connection: socket.socket) -> int:
        with self._connections_lock:
            self._next_connection += 1
            self._connections[connection] = self._next_connection
            if self._closing:
                _shut(connection)
            return self._next_connection

    def unregister(self, connection: socket.socket) -> None:
        with self._connections_lock:
            self._connections.pop(connection, None)

    def close_connections(self) -> None:
        with self._connections_lock:
            self._closing = True
            for connection in self._connections:
                _shut(connection)


class Endpoint:
    """The endpoint on 127.0.0.1: `start()`, `url`, `requests`, `faults`, `state`, `stop()`.

    `region` None makes it act as the regional endpoint of whatever region a request was signed
    for; a region makes S3 requests signed for another region fail as AWS's regional endpoints do.
    """

    def __init__(
        self,
        port: int = 0,
        region: Optional[str] = None,
        state_file: Optional[str] = None,
        log_file: Optional[str] = None,
    ):
        self.state = State(state_file)
        self.faults = FaultQueue()
        self.requests = RequestLog(log_file)
        self.service = Service(self.state, region)
        self._port = port
        self._server: Optional[_Server] = None
        self._thread: Optional[threading.Thread] = None
        self._stopping = threading.Event()

    # -- lifecycle --

    def start(self) -> "Endpoint":
        self._stopping.clear()
        self._server = _Server(self._port, self)
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,), name="aws-endpoint", daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        """Stops serving, closes open connections and joins every thread of the server."""
        if self._server is None:
            return
        self._stopping.set()
        self._server.shutdown()
        self._server.close_connections()
        self._server.server_close()
        self._thread.join()
        self._server = None

    def __enter__(self) -> "Endpoint":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def wait(self, seconds: float) -> None:
        """Sleeps, but wakes at once when the endpoint stops."""
        self._stopping.wait(seconds)

    @property
    def port(self) -> int:
        return self._server.server_port

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.port}"

    @property
    def region(self) -> Optional[str]:
        return self.service.region

    @region.setter
    def region(self, value: Optional[str]) -> None:
        self.service.region = value

    # -- configuration helpers --

    def add_user(
        self,
        access_key_id: str,
        secret_access_key: str,
        account_id: str,
        session_token: Optional[str] = None,
        user_name: str = "test",
    ) -> Identity:
        """Accepts requests signed with these keys, as IAM user `user_name` of `account_id`."""
        return self.state.add_identity(
            Identity(access_key_id, secret_access_key, account_id, session_token, f"arn:aws:iam::{account_id}:user/{user_name}")
        )

    def new_user(self, account_id: str, with_session_token: bool = False, user_name: str = "test") -> Identity:
        """A user with freshly generated random keys."""
        token = new_session_token() if with_session_token else None
        return self.add_user(new_access_key_id(), new_secret_access_key(), account_id, token, user_name)

    def add_role(
        self,
        role_arn: str,
        mfa_serial: Optional[str] = None,
        mfa_code: Optional[str] = None,
        max_session_duration: int = 3600,
    ) -> Role:
        """Makes `role_arn` assumable by every known identity; with `mfa_serial`, only with that device and code."""
        match = ROLE_ARN.match(role_arn)
        if not match:
            raise ValueError(f"not a role ARN: {role_arn}")
        if (mfa_serial is None) != (mfa_code is None):
            raise ValueError("mfa_serial and mfa_code go together")
        return self.state.add_role(Role(role_arn, match.group(1), match.group(2), mfa_serial, mfa_code, max_session_duration))

    def add_bucket(
        self,
        name: str,
        account_id: str,
        region: Optional[str] = None,
        versioning: Optional[str] = None,
    ) -> Bucket:
        """A bucket owned by `account_id` (pass another account's id to make a foreign bucket)."""
        if versioning not in (None, "Enabled", "Suspended"):
            raise ValueError(f"not a versioning state: {versioning}")
        bucket = Bucket(name, account_id, region, versioning)
        self.state.put_bucket(bucket)
        return bucket

    def set_versioning(self, name: str, status: Optional[str]) -> None:
        """Sets a bucket's versioning state: None (never set), "Enabled" or "Suspended"."""
        if status not in (None, "Enabled", "Suspended"):
            raise ValueError(f"not a versioning state: {status}")
        self.state.set_versioning(name, status)

    def bucket(self, name: str) -> Optional[Bucket]:
        return self.state.bucket(name)

    def expire_credentials(self, access_key_id: str) -> None:
        """From now on, requests signed with this key get ExpiredToken."""
        with self.state.lock:
            self.state.identities[access_key_id].expiration = _now() - timedelta(seconds=1)

    @property
    def issued(self) -> List[IssuedCredentials]:
        """The temporary credentials AssumeRole handed out, oldest first."""
        with self.state.lock:
            return list(self.state.issued)

    def load_accounts(self, path: str) -> None:
        """Reads users and roles from a JSON file: {"users": [...], "roles": [...]}."""
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        for user in data.get("users", []):
            self.add_user(
                user["access_key_id"],
                user["secret_access_key"],
                user["account_id"],
                user.get("session_token"),
                user.get("user_name", "test"),
            )
        for role in data.get("roles", []):
            self.add_role(role["arn"], role.get("mfa_serial"), role.get("mfa_code"), role.get("max_session_duration", 3600))

    # -- answering --

    def answer(self, incoming: Incoming) -> Tuple[Optional[Answer], RequestRecord, Optional[Fault]]:
        """The answer to one request (None: send nothing), its log record and the fault applied."""
        service, operation, params = Service.classify(incoming)
        record = RequestRecord(
            0,
            _iso_millis(_now()),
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
        try:
            identity = self.service.authenticate(incoming, service, record)
            auth_error = None
        except AwsError as error:
            identity, auth_error = None, error
        fault = self.faults.take(service, operation)
        if fault is not None:
            record.fault = fault.kind
            if fault.kind == "error":
                error = AwsError(fault.status, fault.code, fault.message)
                if fault.retry_after is not None:
                    error.headers.append(("Retry-After", fault.retry_after))
                return error_answer(service, error), record, fault
            if fault.kind == "raw":
                headers = [("Content-Type", fault.content_type)] if fault.body else []
                headers += [("x-amzn-RequestId", str(uuid.uuid4()))] if service == "sts" else _s3_ids()
                return Answer(fault.status, headers, fault.body), record, fault
            if fault.kind == "drop" and not fault.perform:
                return None, record, fault
        if auth_error is not None:
            return error_answer(service, auth_error), record, fault
        try:
            return self.service.handle(operation, incoming, identity, record, fault), record, fault
        except AwsError as error:
            return error_answer(service, error), record, fault


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description="Local AWS-compatible endpoint (STS and S3) on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free port)")
    parser.add_argument("--region", default=None, help="act as this region's endpoint (default: any)")
    parser.add_argument("--state-file", help="JSON file holding the buckets, read at start and kept up to date")
    parser.add_argument("--accounts-file", help='JSON file with {"users": [...], "roles": [...]}')
    parser.add_argument("--log-file", help="append every request to this file as a JSON line")
    args = parser.parse_args(argv)

    endpoint = Endpoint(args.port, args.region, args.state_file, args.log_file)
    if args.accounts_file:
        endpoint.load_accounts(args.accounts_file)
    stop = threading.Event()
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: stop.set())
    endpoint.start()
    print(endpoint.url, flush=True)
    try:
        while not stop.wait(3600):
            pass
    finally:
        endpoint.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
