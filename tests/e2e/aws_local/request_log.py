"""The log of every request: in memory for in-process tests, and optionally as JSON lines in a file."""
from __future__ import annotations

import dataclasses
import json
import re
import threading
from typing import Dict, List, Optional, Tuple

REDACTED = "<redacted>"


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
            elif key.lower() in ("x-amz-security-token", "x-amz-sso_bearer_token"):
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
