"""What passes over the wire: the request as it arrived, answers, AWS error bodies, and ids."""
from __future__ import annotations

import base64
import dataclasses
import hmac
import secrets
import uuid
from datetime import datetime, timezone
from typing import List, Optional, Tuple
from xml.sax.saxutils import escape

STS_NAMESPACE = "https://sts.amazonaws.com/doc/2011-06-15/"
S3_NAMESPACE = "http://s3.amazonaws.com/doc/2006-03-01/"


def now() -> datetime:
    return datetime.now(timezone.utc)


def iso_seconds(moment: datetime) -> str:
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def iso_millis(moment: datetime) -> str:
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{moment.microsecond // 1000:03d}Z"


def same_text(given: str, expected: str) -> bool:
    """Constant-time comparison of two texts, whatever characters they hold."""
    return hmac.compare_digest(given.encode("utf-8", "surrogateescape"), expected.encode("utf-8", "surrogateescape"))


def _random_text(alphabet: str, length: int) -> str:
    return "".join(secrets.choice(alphabet) for _ in range(length))


def new_access_key_id(prefix: str = "AKIA") -> str:
    """A random access key id in AWS's form (the prefix, then A-Z and 2-7, 20 characters in all)."""
    return prefix + _random_text("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 20 - len(prefix))


def new_secret_access_key() -> str:
    """A random 40-character secret key over the base64 alphabet, as AWS issues them."""
    return base64.b64encode(secrets.token_bytes(30)).decode()


def new_session_token() -> str:
    """A random session token: long base64 text, so '+', '/' and '=' are likely in it."""
    return base64.b64encode(secrets.token_bytes(250)).decode()


@dataclasses.dataclass
class Incoming:
    """One request as it arrived: the target split at its first '?', headers in arrival order."""

    method: str
    host: str
    path: str
    query: str
    headers: List[Tuple[str, str]]
    body: bytes
    connection_id: int

    def header(self, name: str) -> Optional[str]:
        """The first value of header `name` (any case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    @property
    def target(self) -> str:
        return self.path + ("?" + self.query if self.query else "")


class AwsError(Exception):
    """An error answer; `extra` holds further elements of S3's error body, `headers` extra headers."""

    def __init__(self, status: int, code: str, message: str, extra=(), headers=()):
        super().__init__(f"{code}: {message}")
        self.status = status
        self.code = code
        self.message = message
        self.extra = list(extra)
        self.headers = list(headers)


@dataclasses.dataclass
class Answer:
    """An answer ready to send; the server adds Content-Length."""

    status: int
    headers: List[Tuple[str, str]]
    body: bytes
    error_code: Optional[str] = None


def xml_document(text: str) -> bytes:
    return ('<?xml version="1.0" encoding="UTF-8"?>\n' + text).encode()


def s3_ids() -> List[Tuple[str, str]]:
    """A fresh x-amz-request-id and x-amz-id-2, as S3 puts on every answer."""
    request_id = secrets.token_hex(8).upper()
    host_id = base64.b64encode(secrets.token_bytes(48)).decode()
    return [("x-amz-request-id", request_id), ("x-amz-id-2", host_id)]


def sts_request_id() -> Tuple[str, str]:
    return ("x-amzn-RequestId", str(uuid.uuid4()))


def s3_answer(body: bytes = b"", headers=()) -> Answer:
    content = [("Content-Type", "application/xml")] if body else []
    return Answer(200, content + s3_ids() + list(headers), body)


def s3_error_answer(error: AwsError) -> Answer:
    ids = s3_ids()
    parts = [f"<Code>{escape(error.code)}</Code>", f"<Message>{escape(error.message)}</Message>"]
    parts += [f"<{tag}>{escape(value)}</{tag}>" for tag, value in error.extra]
    parts += [f"<RequestId>{ids[0][1]}</RequestId>", f"<HostId>{ids[1][1]}</HostId>"]
    body = xml_document("<Error>" + "".join(parts) + "</Error>")
    headers = [("Content-Type", "application/xml")] + ids + error.headers
    return Answer(error.status, headers, body, error.code)


def sts_error_answer(error: AwsError) -> Answer:
    request_id = sts_request_id()
    kind = "Sender" if error.status < 500 else "Receiver"
    body = (
        f'<ErrorResponse xmlns="{STS_NAMESPACE}">\n'
        f"  <Error>\n    <Type>{kind}</Type>\n    <Code>{escape(error.code)}</Code>\n"
        f"    <Message>{escape(error.message)}</Message>\n  </Error>\n"
        f"  <RequestId>{request_id[1]}</RequestId>\n</ErrorResponse>\n"
    ).encode()
    headers = [request_id, ("Content-Type", "text/xml")] + error.headers
    return Answer(error.status, headers, body, error.code)


def error_answer(service: Optional[str], error: AwsError) -> Answer:
    """The error in the body format of `service` (STS's ErrorResponse, else S3's Error)."""
    return sts_error_answer(error) if service == "sts" else s3_error_answer(error)
