"""The SSO portal's GetRoleCredentials (REST-JSON): trades a cached access token for a role's
temporary credentials. Requests carry no signature; the bearer token in x-amz-sso_bearer_token
is the whole of their authentication."""
from __future__ import annotations

import json
import uuid
from datetime import timedelta
from typing import Dict, Optional
from urllib.parse import parse_qsl

from .state import Identity, IssuedCredentials, SsoGrant, State
from .wire import Answer, Incoming, new_access_key_id, new_secret_access_key, new_session_token, now, same_text

PATH = "/federation/credentials"


def is_portal_request(incoming: Incoming) -> bool:
    return incoming.method == "GET" and incoming.path == PATH and incoming.header("Authorization") is None


def error_answer(status: int, code: str, message: str) -> Answer:
    body = json.dumps({"message": message}).encode()
    headers = [
        ("x-amzn-RequestId", str(uuid.uuid4())),
        ("x-amzn-ErrorType", f"{code}:http://internal.amazon.com/coral/com.amazon.switchboard.portal/"),
        ("Content-Type", "application/json"),
    ]
    return Answer(status, headers, body, code)


class SsoPortal:
    def __init__(self, state: State):
        self.state = state

    def _grant(self, token: Optional[str]) -> Optional[SsoGrant]:
        if not token:
            return None
        with self.state.lock:
            for grant in self.state.sso_grants:
                if same_text(token, grant.access_token):
                    return grant
        return None

    def handle(self, incoming: Incoming) -> Answer:
        params: Dict[str, str] = {}
        for key, value in parse_qsl(incoming.query, keep_blank_values=True):
            params.setdefault(key, value)
        account_id, role_name = params.get("account_id"), params.get("role_name")
        if not account_id or not role_name:
            return error_answer(400, "InvalidRequestException", "account_id and role_name are required")
        grant = self._grant(incoming.header("x-amz-sso_bearer_token"))
        if grant is None or grant.expired():
            return error_answer(401, "UnauthorizedException", "Session token not found or invalid")
        if (account_id, role_name) not in grant.roles:
            return error_answer(403, "ForbiddenException", "No access")
        lifetime = self.state.credential_lifetime or 3600
        expiration = (now() + timedelta(seconds=lifetime)).replace(microsecond=0)
        issued = IssuedCredentials(
            new_access_key_id("ASIA"), new_secret_access_key(), new_session_token(), expiration,
            f"arn:aws:iam::{account_id}:role/{role_name}", "sso",
        )
        user_arn = f"arn:aws:sts::{account_id}:assumed-role/AWSReservedSSO_{role_name}/sso"
        self.state.issue(
            issued,
            Identity(issued.access_key_id, issued.secret_access_key, account_id, issued.session_token, user_arn,
                     expiration),
        )
        body = json.dumps({"roleCredentials": {
            "accessKeyId": issued.access_key_id,
            "secretAccessKey": issued.secret_access_key,
            "sessionToken": issued.session_token,
            "expiration": int(expiration.timestamp() * 1000),
        }}).encode()
        return Answer(200, [("x-amzn-RequestId", str(uuid.uuid4())), ("Content-Type", "application/json")], body)

