"""STS AssumeRole, GetSessionToken and GetCallerIdentity (query protocol, version 2011-06-15):
checks, MFA, and temporary credentials."""
from __future__ import annotations

import hashlib
import re
from datetime import timedelta
from typing import Dict, List, Optional
from xml.sax.saxutils import escape

from .state import Identity, IssuedCredentials, State
from .wire import (
    STS_NAMESPACE,
    Answer,
    AwsError,
    iso_seconds,
    new_access_key_id,
    new_secret_access_key,
    new_session_token,
    now,
    same_text,
    sts_request_id,
)

STS_VERSION = "2011-06-15"
MFA_INVALID_CODE = "MultiFactorAuthentication failed with invalid MFA one time pass code."
MFA_INVALID_SERIAL = (
    "MultiFactorAuthentication failed, unable to validate MFA code. "
    "Please verify your MFA serial number is valid and associated with this user."
)
CREDENTIAL_VALUES = ("AccessKeyId", "SecretAccessKey", "SessionToken")


def validation_problems(params: Dict[str, str], action: str = "AssumeRole") -> List[str]:
    """STS's constraint violations of an AssumeRole or GetSessionToken request, in its wording."""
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

    if action == "AssumeRole":
        check("RoleArn", "roleArn", 20, 2048, None, True)
        check("RoleSessionName", "roleSessionName", 2, 64, r"[\w+=,.@-]*", True)
    check("SerialNumber", "serialNumber", 9, 256, r"[\w+=/:,.@-]*", False)
    check("ExternalId", "externalId", 2, 1224, r"[\w+=,.@:\/-]*", False)
    # The one-time code is a secret: unlike the other values, it is never echoed back.
    code = params.get("TokenCode")
    if code is not None:
        shown = "Value at 'tokenCode' failed to satisfy constraint: "
        if not re.fullmatch(r"[0-9]*", code):
            problems.append(shown + "Member must satisfy regular expression pattern: [\\d]*")
        if len(code) != 6:
            bound = "greater" if len(code) < 6 else "less"
            problems.append(shown + f"Member must have length {bound} than or equal to 6")
    duration = params.get("DurationSeconds", "3600")
    longest = 43200 if action == "AssumeRole" else 129600
    if not duration.isdigit() or not 900 <= int(duration) <= longest:
        problems.append(
            f"Value '{duration}' at 'durationSeconds' failed to satisfy constraint: "
            f"Member must have value between 900 and {longest}"
        )
    return problems


def raise_problems(problems: List[str]) -> None:
    if problems:
        count = f"{len(problems)} validation error{'s' if len(problems) > 1 else ''} detected: "
        raise AwsError(400, "ValidationError", count + "; ".join(problems))


def check_mfa(params: Dict[str, str], serial: str, code: str, refusal: AwsError) -> None:
    """The device and one-time code a request sent, against the ones expected."""
    given_serial, given_code = params.get("SerialNumber"), params.get("TokenCode")
    if given_serial is None or given_code is None:
        raise refusal
    if given_serial != serial:
        raise AwsError(403, "AccessDenied", MFA_INVALID_SERIAL)
    if not same_text(given_code, code):
        raise AwsError(403, "AccessDenied", MFA_INVALID_CODE)


class Sts:
    def __init__(self, state: State):
        self.state = state

    def handle(self, params: Dict[str, str], caller: Identity, omit: Optional[str] = None, empty=False) -> Answer:
        """Answers one STS request; `omit` names a credential value to leave out (or empty)."""
        action, version = params.get("Action"), params.get("Version")
        if action not in ("AssumeRole", "GetSessionToken", "GetCallerIdentity") or version != STS_VERSION:
            shown = version or "NO_VERSION_SPECIFIED"
            raise AwsError(400, "InvalidAction", f"Could not find operation {action} for version {shown}")
        if action == "GetCallerIdentity":
            return self.get_caller_identity(caller)
        if action == "GetSessionToken":
            return self.get_session_token(params, caller, omit, empty)
        return self.assume_role(params, caller, omit, empty)

    @staticmethod
    def _answer(action: str, result: str) -> Answer:
        request_id = sts_request_id()
        body = (
            f'<{action}Response xmlns="{STS_NAMESPACE}">\n'
            f"  <{action}Result>\n{result}  </{action}Result>\n"
            "  <ResponseMetadata>\n"
            f"    <RequestId>{request_id[1]}</RequestId>\n"
            "  </ResponseMetadata>\n"
            f"</{action}Response>\n"
        ).encode()
        return Answer(200, [request_id, ("Content-Type", "text/xml")], body)

    @staticmethod
    def _credentials_xml(issued: IssuedCredentials, omit: Optional[str], empty: bool) -> str:
        values = dict(zip(CREDENTIAL_VALUES, (issued.access_key_id, issued.secret_access_key, issued.session_token)))
        credentials = []
        for name, value in values.items():
            if name == omit:
                if empty:
                    credentials.append(f"      <{name}></{name}>\n")
                continue
            credentials.append(f"      <{name}>{escape(value)}</{name}>\n")
        credentials.append(f"      <Expiration>{iso_seconds(issued.expiration)}</Expiration>\n")
        return "    <Credentials>\n" + "".join(credentials) + "    </Credentials>\n"

    def get_caller_identity(self, caller: Identity) -> Answer:
        user_id = "AIDA" + hashlib.sha256(caller.arn.encode()).hexdigest()[:17].upper()
        if caller.temporary and ":assumed-role/" in caller.arn:
            user_id = "AROA" + hashlib.sha256(caller.arn.encode()).hexdigest()[:17].upper()
        return self._answer(
            "GetCallerIdentity",
            f"    <Arn>{escape(caller.arn)}</Arn>\n"
            f"    <UserId>{user_id}</UserId>\n"
            f"    <Account>{caller.account_id}</Account>\n",
        )

    def get_session_token(self, params: Dict[str, str], caller: Identity, omit: Optional[str], empty: bool) -> Answer:
        raise_problems(validation_problems(params, "GetSessionToken"))
        if caller.temporary:
            raise AwsError(403, "AccessDenied", "Cannot call GetSessionToken with session credentials")
        mfa = False
        if "SerialNumber" in params or "TokenCode" in params or caller.mfa_serial is not None:
            if caller.mfa_serial is None:
                raise AwsError(403, "AccessDenied", MFA_INVALID_SERIAL)
            refusal = AwsError(403, "AccessDenied", MFA_INVALID_CODE)
            check_mfa(params, caller.mfa_serial, caller.mfa_code or "", refusal)
            mfa = True
        duration = int(params.get("DurationSeconds", "43200"))
        expiration = (now() + timedelta(seconds=duration)).replace(microsecond=0)
        issued = IssuedCredentials(
            new_access_key_id("ASIA"), new_secret_access_key(), new_session_token(), expiration, "", ""
        )
        identity = Identity(
            issued.access_key_id,
            issued.secret_access_key,
            caller.account_id,
            issued.session_token,
            caller.arn,
            expiration,
            mfa_serial=caller.mfa_serial if mfa else None,
            mfa_authenticated=mfa,
        )
        self.state.issue(issued, identity)
        return self._answer("GetSessionToken", self._credentials_xml(issued, omit, empty))

    def assume_role(self, params: Dict[str, str], caller: Identity, omit: Optional[str], empty: bool) -> Answer:
        raise_problems(validation_problems(params))
        arn, session_name = params["RoleArn"], params["RoleSessionName"]
        not_authorized = AwsError(
            403, "AccessDenied", f"User: {caller.arn} is not authorized to perform: sts:AssumeRole on resource: {arn}"
        )
        role = self.state.role(arn)
        if role is None:
            raise not_authorized
        if role.external_id is not None and not same_text(params.get("ExternalId", ""), role.external_id):
            raise not_authorized
        # A role that asks for MFA accepts the device and code with the request, or a caller whose
        # session that device authenticated (GetSessionToken with MFA).
        mfa_session = caller.mfa_authenticated and caller.mfa_serial == role.mfa_serial
        if role.mfa_serial is not None and not (mfa_session and "SerialNumber" not in params):
            check_mfa(params, role.mfa_serial, role.mfa_code or "", not_authorized)
        duration = int(params.get("DurationSeconds", "3600"))
        asked = duration
        duration = self.state.credential_lifetime or duration
        if asked > role.max_session_duration:
            raise AwsError(
                400,
                "ValidationError",
                "The requested DurationSeconds exceeds the MaxSessionDuration set for this role.",
            )

        expiration = (now() + timedelta(seconds=duration)).replace(microsecond=0)
        issued = IssuedCredentials(
            new_access_key_id("ASIA"), new_secret_access_key(), new_session_token(), expiration, arn, session_name
        )
        user_arn = f"arn:aws:sts::{role.account_id}:assumed-role/{role.name}/{session_name}"
        self.state.issue(
            issued,
            Identity(
                issued.access_key_id,
                issued.secret_access_key,
                role.account_id,
                issued.session_token,
                user_arn,
                expiration,
            ),
        )
        role_id = "AROA" + hashlib.sha256(arn.encode()).hexdigest()[:17].upper()
        return self._answer(
            "AssumeRole",
            "    <AssumedRoleUser>\n"
            f"      <AssumedRoleId>{role_id}:{escape(session_name)}</AssumedRoleId>\n"
            f"      <Arn>{escape(user_arn)}</Arn>\n"
            "    </AssumedRoleUser>\n" + self._credentials_xml(issued, omit, empty),
        )
