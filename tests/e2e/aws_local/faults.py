"""Scripted misbehaviour: a queue the test fills, each fault used up by one matching request."""
from __future__ import annotations

import copy
import dataclasses
import threading
from typing import List, Optional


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
      "trickle" answer normally, but send the body `rate` bytes a second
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
    rate: float = 0.0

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
    def trickle(cls, bytes_per_second: float, operation: Optional[str] = None):
        return cls("trickle", operation, rate=bytes_per_second)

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
