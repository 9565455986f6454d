"""Signature Version 4 checks: who signed a request, and the refusal AWS would answer otherwise.

The expected signature comes from botocore's own signer, run over the request rebuilt from what
arrived: the method, the target with its query exactly as sent, the signed headers only, the body
and the same X-Amz-Date.
"""
from __future__ import annotations

import dataclasses
import hashlib
from datetime import datetime, timedelta, timezone
from typing import List, Optional, Tuple

from botocore.auth import S3SigV4Auth, SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.compat import HTTPHeaders
from botocore.credentials import Credentials

from .state import Identity, State
from .wire import AwsError, Incoming, iso_seconds, now, same_text

MAX_CLOCK_SKEW = timedelta(minutes=15)
STS_INVALID_TOKEN = "The security token included in the request is invalid."
S3_INVALID_ACCESS_KEY = "The AWS Access Key Id you provided does not exist in our records."

# The refusals that differ between the services: (status, code, message) for STS and for S3.
REFUSALS = {
    "unsigned": (
        (403, "MissingAuthenticationToken", "Request is missing Authentication Token"),
        (403, "AccessDenied", "Access Denied"),
    ),
    "malformed": (
        (400, "IncompleteSignature", "Authorization header requires 'Credential', 'SignedHeaders' and 'Signature'."),
        (400, "AuthorizationHeaderMalformed", "The authorization header is malformed."),
    ),
    "no_date": (
        (
            400,
            "IncompleteSignature",
            "Authorization header requires existence of either a 'X-Amz-Date' or a 'Date' header.",
        ),
        (403, "AccessDenied", "AWS authentication requires a valid Date or x-amz-date header"),
    ),
    "unknown_key": (
        (403, "InvalidClientTokenId", STS_INVALID_TOKEN),
        (403, "InvalidAccessKeyId", S3_INVALID_ACCESS_KEY),
    ),
    "token_missing": (
        (403, "InvalidClientTokenId", STS_INVALID_TOKEN),
        (403, "InvalidAccessKeyId", S3_INVALID_ACCESS_KEY),
    ),
    "token_wrong": (
        (403, "InvalidClientTokenId", STS_INVALID_TOKEN),
        (400, "InvalidToken", "The provided token is malformed or otherwise invalid."),
    ),
    "signature": (
        (
            403,
            "SignatureDoesNotMatch",
            "The request signature we calculated does not match the signature you provided. Check your AWS Secret "
            "Access Key and signing method. Consult the service documentation for details.",
        ),
        (
            403,
            "SignatureDoesNotMatch",
            "The request signature we calculated does not match the signature you provided. "
            "Check your key and signing method.",
        ),
    ),
    "expired": (
        (403, "ExpiredToken", "The security token included in the request is expired"),
        (400, "ExpiredToken", "The provided token has expired."),
    ),
}


def refusal(kind: str, service: Optional[str], extra=()) -> AwsError:
    status, code, message = REFUSALS[kind][0 if service == "sts" else 1]
    return AwsError(status, code, message, extra if service != "sts" else ())


@dataclasses.dataclass
class Authorization:
    """The parts of an `AWS4-HMAC-SHA256 Credential=..., SignedHeaders=..., Signature=...` header."""

    access_key_id: str
    date: str
    region: str
    service: str
    signed_headers: List[str]
    signature: str


def parse_authorization(value: Optional[str]) -> Optional[Authorization]:
    if not value or not value.startswith("AWS4-HMAC-SHA256 "):
        return None
    fields = {}
    for part in value[len("AWS4-HMAC-SHA256 ") :].split(","):
        key, _, item = part.strip().partition("=")
        fields[key] = item
    scope = fields.get("Credential", "").split("/")
    if len(scope) != 5 or scope[4] != "aws4_request" or "SignedHeaders" not in fields or "Signature" not in fields:
        return None
    signed = fields["SignedHeaders"].split(";")
    return Authorization(scope[0], scope[1], scope[2], scope[3], signed, fields["Signature"])


def expected_signature(incoming: Incoming, auth: Authorization, identity: Identity, amz_date: str) -> Tuple[str, str]:
    """botocore's signature over the request as it arrived, and the string it signed."""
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


@dataclasses.dataclass
class Verdict:
    """The outcome of the checks: the identity when they passed, the refusal when not."""

    identity: Optional[Identity] = None
    error: Optional[AwsError] = None
    access_key_id: Optional[str] = None
    region: Optional[str] = None
    signature_ok: Optional[bool] = None
    string_to_sign: str = ""


class Authenticator:
    """Checks requests against the known identities; `region` None accepts any signing region."""

    def __init__(self, state: State, region: Optional[str] = None):
        self.state = state
        self.region = region

    def check(self, incoming: Incoming, service: Optional[str]) -> Verdict:
        verdict = Verdict()
        try:
            verdict.identity = self._check(incoming, service, verdict)
        except AwsError as error:
            verdict.error = error
        return verdict

    def _check(self, incoming: Incoming, service: Optional[str], verdict: Verdict) -> Identity:
        raw = incoming.header("Authorization")
        if raw is None:
            raise refusal("unsigned", service)
        auth = parse_authorization(raw)
        if auth is None:
            raise refusal("malformed", service)
        verdict.access_key_id, verdict.region = auth.access_key_id, auth.region

        amz_date = incoming.header("X-Amz-Date") or ""
        try:
            moment = datetime.strptime(amz_date, "%Y%m%dT%H%M%SZ").replace(tzinfo=timezone.utc)
        except ValueError:
            raise refusal("no_date", service) from None

        identity = self.state.identity(auth.access_key_id)
        token = incoming.header("X-Amz-Security-Token")
        key_extra = [("AWSAccessKeyId", auth.access_key_id)]
        if identity is None:
            raise refusal("unknown_key", service, key_extra)
        if identity.session_token is not None and token is None:
            raise refusal("token_missing", service, key_extra)
        if token is not None and not same_text(token, identity.session_token or ""):
            raise refusal("token_wrong", service)

        signature, verdict.string_to_sign = expected_signature(incoming, auth, identity, amz_date)
        verdict.signature_ok = same_text(signature, auth.signature)
        if not verdict.signature_ok:
            raise refusal("signature", service, key_extra + [("StringToSign", verdict.string_to_sign)])
        self._check_clock(moment, amz_date, service)
        if identity.expired():
            raise refusal("expired", service)
        if service != "sts":
            self._check_s3_headers(incoming, auth)
        return identity

    @staticmethod
    def _check_clock(moment: datetime, amz_date: str, service: Optional[str]) -> None:
        current = now()
        if abs(current - moment) <= MAX_CLOCK_SKEW:
            return
        if service == "sts":
            stamp = "%Y%m%dT%H%M%SZ"
            shown = current.strftime(stamp)
            if moment < current:
                limit = (current - MAX_CLOCK_SKEW).strftime(stamp)
                text = f"Signature expired: {amz_date} is now earlier than {limit} ({shown} - 15 min.)"
            else:
                limit = (current + MAX_CLOCK_SKEW).strftime(stamp)
                text = f"Signature not yet current: {amz_date} is still later than {limit} ({shown} + 15 min.)"
            raise AwsError(403, "SignatureDoesNotMatch", text)
        raise AwsError(
            403,
            "RequestTimeTooSkewed",
            "The difference between the request time and the current time is too large.",
            [("RequestTime", amz_date), ("ServerTime", iso_seconds(current)), ("MaxAllowedSkewMilliseconds", "900000")],
        )

    def _check_s3_headers(self, incoming: Incoming, auth: Authorization) -> None:
        present = {key.lower() for key, _ in incoming.headers if key.lower().startswith("x-amz-")}
        unsigned = sorted(present - set(auth.signed_headers))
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
        if claimed not in ("UNSIGNED-PAYLOAD", computed):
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
                f"The authorization header is malformed; the region '{auth.region}' is wrong; "
                f"expecting '{self.region}'",
                [("Region", self.region)],
            )
