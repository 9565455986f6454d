"""`Endpoint`: what tests hold: lifecycle, configuration helpers, the log, the faults, the state."""
from __future__ import annotations

import json
import re
import threading
from datetime import timedelta
from typing import List, Optional, Tuple

from .faults import FaultQueue
from .http_server import Server
from .request_log import RequestLog
from .service import Service
from .state import Bucket, Identity, IssuedCredentials, Role, SsoGrant, State
from .wire import new_access_key_id, new_secret_access_key, new_session_token, now

ROLE_ARN = re.compile(r"^arn:aws[a-z-]*:iam::(\d{12}):role/(?:[\w+=,.@/-]*/)?([\w+=,.@-]+)$")
VERSIONING_STATES = (None, "Enabled", "Suspended")


class Endpoint:
    """The endpoint on 127.0.0.1: `start()`, `url`, `requests`, `faults`, `state`, `stop()`.

    `region` None makes it act as the regional endpoint of whatever region a request was signed
    for; a region makes S3 requests signed for another region fail as AWS's regional endpoints do.
    `tls` (a certificate file and its key file) makes it speak HTTPS.
    """

    def __init__(
        self,
        port: int = 0,
        region: Optional[str] = None,
        state_file: Optional[str] = None,
        log_file: Optional[str] = None,
        tls: Optional[Tuple[str, str]] = None,
    ):
        self.state = State(state_file)
        self.faults = FaultQueue()
        self.requests = RequestLog(log_file)
        self.service = Service(self.state, self.faults, region)
        self._port = port
        self._tls = tls
        self._server: Optional[Server] = None
        self._thread: Optional[threading.Thread] = None
        self._stopping = threading.Event()

    # -- lifecycle --

    def start(self) -> "Endpoint":
        self._stopping.clear()
        self._server = Server(self._port, self, self._tls)
        self._port = self._server.server_port
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,), name="aws-endpoint")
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
    def stopping(self) -> bool:
        return self._stopping.is_set()

    @property
    def port(self) -> int:
        """The port it listens on (after a stop, the one it listened on; a restart reuses it)."""
        return self._port

    @property
    def url(self) -> str:
        return f"{'https' if self._tls else 'http'}://127.0.0.1:{self.port}"

    @property
    def region(self) -> Optional[str]:
        return self.service.authenticator.region

    @region.setter
    def region(self, value: Optional[str]) -> None:
        self.service.authenticator.region = value

    @property
    def credential_lifetime(self) -> Optional[int]:
        """Seconds that the credentials of AssumeRole and of the SSO portal last, whatever the request
        asks (None: as asked); requests signed with them after that get ExpiredToken."""
        return self.state.credential_lifetime

    @credential_lifetime.setter
    def credential_lifetime(self, seconds: Optional[int]) -> None:
        self.state.credential_lifetime = seconds

    @property
    def list_page_limit(self) -> Optional[int]:
        """The most buckets one ListBuckets page holds, whatever max-buckets asks (None: no limit)."""
        return self.service.s3.list_page_limit

    @list_page_limit.setter
    def list_page_limit(self, value: Optional[int]) -> None:
        self.service.s3.list_page_limit = value

    @property
    def list_prefix_ignored(self) -> bool:
        """Whether ListBuckets lists every bucket whatever prefix it is sent."""
        return self.service.s3.list_prefix_ignored

    @list_prefix_ignored.setter
    def list_prefix_ignored(self, value: bool) -> None:
        self.service.s3.list_prefix_ignored = value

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
        arn = f"arn:aws:iam::{account_id}:user/{user_name}"
        return self.state.add_identity(Identity(access_key_id, secret_access_key, account_id, session_token, arn))

    def add_mfa_device(self, access_key_id: str, serial: str, code: str) -> None:
        """Gives the user of these keys an MFA device: GetSessionToken then needs its serial and `code`."""
        with self.state.lock:
            identity = self.state.identities[access_key_id]
            identity.mfa_serial, identity.mfa_code = serial, code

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
        external_id: Optional[str] = None,
    ) -> Role:
        """Makes `role_arn` assumable by every known identity; with `mfa_serial`, only with that device
        and `mfa_code`; with `external_id`, only by a request that names it."""
        match = ROLE_ARN.match(role_arn)
        if not match:
            raise ValueError(f"not a role ARN: {role_arn}")
        if (mfa_serial is None) != (mfa_code is None):
            raise ValueError("mfa_serial and mfa_code go together")
        account_id, name = match.group(1), match.group(2)
        return self.state.add_role(
            Role(role_arn, account_id, name, mfa_serial, mfa_code, max_session_duration, external_id)
        )

    def add_sso_grant(self, access_token: str, account_id: str, role_name: str, expired: bool = False) -> SsoGrant:
        """Lets the SSO portal's GetRoleCredentials hand out credentials of role `role_name` in
        `account_id` for this access token (refused as invalid when `expired`)."""
        expiration = now() - timedelta(seconds=1) if expired else None
        grant = SsoGrant(access_token, frozenset({(account_id, role_name)}), expiration)
        with self.state.lock:
            self.state.sso_grants.append(grant)
        return grant

    def add_bucket(
        self,
        name: str,
        account_id: str,
        region: Optional[str] = None,
        versioning: Optional[str] = None,
    ) -> Bucket:
        """A bucket owned by `account_id` (pass another account's id to make a foreign bucket)."""
        if versioning not in VERSIONING_STATES:
            raise ValueError(f"not a versioning state: {versioning}")
        bucket = Bucket(name, account_id, region, versioning)
        self.state.put_bucket(bucket)
        return bucket

    def set_versioning(self, name: str, status: Optional[str]) -> None:
        """Sets a bucket's versioning state: None (never set), "Enabled" or "Suspended"."""
        if status not in VERSIONING_STATES:
            raise ValueError(f"not a versioning state: {status}")
        self.state.set_versioning(name, status)

    def bucket(self, name: str) -> Optional[Bucket]:
        return self.state.bucket(name)

    def expire_credentials(self, access_key_id: str) -> None:
        """From now on, requests signed with this key get ExpiredToken."""
        with self.state.lock:
            self.state.identities[access_key_id].expiration = now() - timedelta(seconds=1)

    @property
    def issued(self) -> List[IssuedCredentials]:
        """The temporary credentials AssumeRole and GetSessionToken handed out, oldest first."""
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
            if user.get("mfa_serial"):
                self.add_mfa_device(user["access_key_id"], user["mfa_serial"], user["mfa_code"])
        for role in data.get("roles", []):
            duration = role.get("max_session_duration", 3600)
            self.add_role(role["arn"], role.get("mfa_serial"), role.get("mfa_code"), duration)
