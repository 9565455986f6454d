"""STS AssumeRole (query protocol, version 2011-06-15): checks, MFA, and temporary credentials."""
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


def validation_problems(params: Dict[str, str]) -> List[str]:
    """STS's constraint violations of an AssumeRole request, in its wording."""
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
            bound = "greater" if len(code) < 6 else "less"
            problems.append(shown + f"Member must have length {bound} than or equal to 6")
    duration = params.get("DurationSeconds", "3600")
    if not duration.isdigit() or not 900 <= int(duration) <= 43200:
        problems.append(
            f"Value '{duration}' at 'durationSeconds' failed to satisfy constraint: "
            "Member must have value between 900 and 43200"
        )
    return problems


class Sts:
    def __init__(self, state: State):
        self.state = state

    def handle(self, params: Dict[str, str], caller: Identity, omit: Optional[str] = None, empty=False) -> Answer:
        """Answers one STS request; `omit` names a credential value to leave out (or empty)."""
        action, version = params.get("Action"), params.get("Version")
        if action != "AssumeRole" or version != STS_VERSION:
            shown = version or "NO_VERSION_SPECIFIED"
            raise AwsError(400, "InvalidAction", f"Could not find operation {action} for version {shown}")
        return self.assume_role(params, caller, omit, empty)

    def assume_role(self, params: Dict[str, str], caller: Identity, omit: Optional[str], empty: bool) -> Answer:
        problems = validation_problems(params)
        if problems:
            count = f"{len(problems)} validation error{'s' if len(problems) > 1 else ''} detected: "
            raise AwsError(400, "ValidationError", count + "; ".join(problems))
        arn, session_name = params["RoleArn"], params["RoleSessionName"]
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
            if not same_text(code, role.mfa_code or ""):
                raise AwsError(403, "AccessDenied", MFA_INVALID_CODE)
        duration = int(params.get("DurationSeconds", "3600"))
        if duration > role.max_session_duration:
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
        values = dict(zip(CREDENTIAL_VALUES, (issued.access_key_id, issued.secret_access_key, issued.session_token)))
        credentials = []
        for name, value in values.items():
            if name == omit:
                if empty:
                    credentials.append(f"      <{name}></{name}>\n")
                continue
            credentials.append(f"      <{name}>{escape(value)}</{name}>\n")
        credentials.append(f"      <Expiration>{iso_seconds(expiration)}</Expiration>\n")
        request_id = sts_request_id()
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
            f"    <RequestId>{request_id[1]}</RequestId>\n"
            "  </ResponseMetadata>\n"
            "</AssumeRoleResponse>\n"
        ).encode()
        return Answer(200, [request_id, ("Content-Type", "text/xml")], body)
