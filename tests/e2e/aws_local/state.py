"""Known identities, roles and buckets, shared by the request handlers."""
from __future__ import annotations

import copy
import dataclasses
import json
import os
import threading
from datetime import datetime
from typing import Dict, List, Optional

from .wire import now


@dataclasses.dataclass
class Identity:
    """One set of keys the endpoint accepts, and who signs with them."""

    access_key_id: str
    secret_access_key: str
    account_id: str
    session_token: Optional[str] = None
    arn: str = ""
    expiration: Optional[datetime] = None
    # An IAM user's MFA device (GetSessionToken checks it), or, for the credentials of a
    # GetSessionToken answer, the device that authenticated them.
    mfa_serial: Optional[str] = None
    mfa_code: Optional[str] = None
    mfa_authenticated: bool = False

    @property
    def temporary(self) -> bool:
        return self.session_token is not None and self.expiration is not None

    def expired(self) -> bool:
        return self.expiration is not None and self.expiration <= now()


@dataclasses.dataclass
class Role:
    """An assumable role; when `mfa_serial` is set, AssumeRole needs that device and `mfa_code`."""

    arn: str
    account_id: str
    name: str
    mfa_serial: Optional[str] = None
    mfa_code: Optional[str] = None
    max_session_duration: int = 3600
    external_id: Optional[str] = None


@dataclasses.dataclass
class SsoGrant:
    """An SSO access token and the (account id, role name) pairs it may get credentials for."""

    access_token: str
    roles: frozenset
    expiration: Optional[datetime] = None

    def expired(self) -> bool:
        return self.expiration is not None and self.expiration <= now()


@dataclasses.dataclass
class Bucket:
    """A bucket; `region` None means it answers requests signed for any region."""

    name: str
    account_id: str
    region: Optional[str] = None
    versioning: Optional[str] = None
    created: datetime = dataclasses.field(default_factory=now)


@dataclasses.dataclass
class IssuedCredentials:
    """Temporary credentials that AssumeRole or GetSessionToken handed out (the latter with no role
    ARN and no session name)."""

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
        self.sso_grants: List[SsoGrant] = []
        # Seconds that role credentials (AssumeRole, SSO GetRoleCredentials) last, whatever the
        # request asks; None: as asked.
        self.credential_lifetime: Optional[int] = None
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

    def issue(self, issued: IssuedCredentials, identity: Identity) -> None:
        """Records temporary credentials handed out and accepts requests signed with them."""
        with self.lock:
            self.issued.append(issued)
            self.identities[identity.access_key_id] = identity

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
            created = datetime.fromisoformat(entry["created"]) if entry.get("created") else now()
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
