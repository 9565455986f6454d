"""S3 ListBuckets, CreateBucket, GetBucketVersioning and PutBucketVersioning, path-style."""
from __future__ import annotations

import base64
import hashlib
import re
import xml.etree.ElementTree as ElementTree
from typing import Optional
from urllib.parse import parse_qsl, unquote
from xml.sax.saxutils import escape

from .state import Bucket, Identity, State
from .wire import S3_NAMESPACE, Answer, AwsError, Incoming, iso_millis, s3_answer, xml_document

BUCKET_ALREADY_EXISTS = (
    "The requested bucket name is not available. The bucket namespace is shared by all users of the "
    "system. Please select a different name and try again."
)
BUCKET_ALREADY_OWNED = "Your previous request to create the named bucket succeeded and you already own it."
MALFORMED_XML = "The XML you provided was not well-formed or did not validate against our published schema"
INCOMPATIBLE_CONSTRAINT = (
    "The {} location constraint is incompatible for the region specific endpoint this request was sent to."
)
PERMANENT_REDIRECT = (
    "The bucket you are attempting to access must be addressed using the specified endpoint. "
    "Please send all future requests to this endpoint."
)
REGION_NAME = re.compile(r"^[a-z]{2}(-gov|-iso[a-z]?)?-[a-z]+-\d$")
BUCKET_NAME = re.compile(r"^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$")
IPV4_LIKE = re.compile(r"^\d+\.\d+\.\d+\.\d+$")
LIST_BUCKETS_PARAMETERS = {"max-buckets", "prefix", "continuation-token", "bucket-region"}
MAX_BUCKETS = 10000  # S3's largest page, and its page when max-buckets is not sent


def operation_of(incoming: Incoming) -> str:
    """The operation a path-style request names, or "Unknown"."""
    bucket = unquote(incoming.path.lstrip("/"))
    keys = {key for key, _ in parse_qsl(incoming.query, keep_blank_values=True)}
    if "/" in bucket:
        return "Unknown"
    if incoming.method == "GET" and not bucket and keys <= LIST_BUCKETS_PARAMETERS:
        return "ListBuckets"
    if incoming.method == "PUT" and bucket and not keys:
        return "CreateBucket"
    if bucket and keys == {"versioning"}:
        return {"GET": "GetBucketVersioning", "PUT": "PutBucketVersioning"}.get(incoming.method, "Unknown")
    return "Unknown"


def valid_bucket_name(name: str) -> bool:
    """S3's naming rules for new buckets."""
    return (
        bool(BUCKET_NAME.match(name))
        and ".." not in name
        and not IPV4_LIKE.match(name)
        and not name.startswith(("xn--", "sthree-"))
        and not name.endswith(("-s3alias", "--ol-s3"))
    )


def canonical_user_id(account_id: str) -> str:
    return hashlib.sha256(account_id.encode()).hexdigest()


def parse_xml(body: bytes) -> ElementTree.Element:
    try:
        return ElementTree.fromstring(body)
    except ElementTree.ParseError:
        raise AwsError(400, "MalformedXML", MALFORMED_XML) from None


def local_name(tag: str) -> str:
    return tag.rpartition("}")[2]


def query_params(incoming: Incoming) -> dict:
    """The query's parameters, the first of repeats."""
    params: dict = {}
    for key, value in parse_qsl(incoming.query, keep_blank_values=True):
        params.setdefault(key, value)
    return params


def continuation_token(after: str) -> str:
    """An opaque token naming the last bucket of a page (S3's own are opaque too)."""
    return base64.urlsafe_b64encode(("after:" + after).encode()).decode()


def bucket_after(token: str) -> str:
    try:
        text = base64.urlsafe_b64decode(token.encode()).decode()
    except (ValueError, UnicodeDecodeError):
        text = ""
    if not text.startswith("after:"):
        raise AwsError(400, "InvalidArgument", "The continuation token provided is incorrect")
    return text[len("after:"):]


class S3:
    """The bucket operations; `region` is the one the request was signed for.

    ListBuckets pages as S3 does. `list_page_limit` makes pages smaller than max-buckets asks (S3
    may answer with fewer), and `list_prefix_ignored` makes it list every bucket whatever prefix
    the query names, as S3-compatible servers without that filter do.
    """

    def __init__(self, state: State):
        self.state = state
        self.list_page_limit: Optional[int] = None
        self.list_prefix_ignored = False

    def handle(self, operation: str, incoming: Incoming, caller: Identity, region: str) -> Answer:
        bucket = unquote(incoming.path.lstrip("/"))
        if operation == "ListBuckets":
            return self.list_buckets(caller, query_params(incoming))
        if operation == "CreateBucket":
            return self.create_bucket(bucket, incoming.body, caller, region)
        if operation == "GetBucketVersioning":
            return self.get_bucket_versioning(bucket, caller, region)
        if operation == "PutBucketVersioning":
            return self.put_bucket_versioning(bucket, incoming, caller, region)
        raise AwsError(501, "NotImplemented", "A header you provided implies functionality that is not implemented")

    def list_buckets(self, caller: Identity, params: dict) -> Answer:
        buckets = self.state.buckets_of(caller.account_id)
        size_text = params.get("max-buckets", str(MAX_BUCKETS))
        if not size_text.isdigit() or not 1 <= int(size_text) <= MAX_BUCKETS:
            raise AwsError(400, "InvalidArgument", f"max-buckets must be an integer between 1 and {MAX_BUCKETS}",
                           [("ArgumentName", "max-buckets"), ("ArgumentValue", size_text)])
        size = min(int(size_text), self.list_page_limit or MAX_BUCKETS)
        prefix = params.get("prefix", "")
        if not self.list_prefix_ignored:
            buckets = [b for b in buckets if b.name.startswith(prefix)]
        if "continuation-token" in params:
            after = bucket_after(params["continuation-token"])
            buckets = [b for b in buckets if b.name > after]
        page, more = buckets[:size], len(buckets) > size
        entries = "".join(
            f"<Bucket><Name>{escape(b.name)}</Name><CreationDate>{iso_millis(b.created)}</CreationDate></Bucket>"
            for b in page
        )
        tail = f"<ContinuationToken>{continuation_token(page[-1].name)}</ContinuationToken>" if more else ""
        if "prefix" in params and not self.list_prefix_ignored:
            tail += f"<Prefix>{escape(prefix)}</Prefix>"
        owner = (
            f"<Owner><ID>{canonical_user_id(caller.account_id)}</ID>"
            f"<DisplayName>account-{caller.account_id}</DisplayName></Owner>"
        )
        return s3_answer(
            xml_document(
                f'<ListAllMyBucketsResult xmlns="{S3_NAMESPACE}">{owner}<Buckets>{entries}</Buckets>'
                f"{tail}</ListAllMyBucketsResult>"
            )
        )

    def create_bucket(self, name: str, body: bytes, caller: Identity, region: str) -> Answer:
        if not valid_bucket_name(name):
            raise AwsError(400, "InvalidBucketName", "The specified bucket is not valid.", [("BucketName", name)])
        constraint = self._location_constraint(body) or None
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
        holder = self.state.create_bucket_if_absent(Bucket(name, caller.account_id, region))
        if holder is not None:
            if holder.account_id == caller.account_id:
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

    def _owned_bucket(self, name: str, caller: Identity, region: str) -> Bucket:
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
        if bucket.account_id != caller.account_id:
            raise AwsError(403, "AccessDenied", "Access Denied")
        return bucket

    def get_bucket_versioning(self, name: str, caller: Identity, region: str) -> Answer:
        bucket = self._owned_bucket(name, caller, region)
        status = f"<Status>{bucket.versioning}</Status>" if bucket.versioning else ""
        element = "VersioningConfiguration"
        if status:
            return s3_answer(xml_document(f'<{element} xmlns="{S3_NAMESPACE}">{status}</{element}>'))
        return s3_answer(xml_document(f'<{element} xmlns="{S3_NAMESPACE}"/>'))

    def put_bucket_versioning(self, name: str, incoming: Incoming, caller: Identity, region: str) -> Answer:
        self._check_content_md5(incoming)
        self._owned_bucket(name, caller, region)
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

    @staticmethod
    def _check_content_md5(incoming: Incoming) -> None:
        digest = incoming.header("Content-MD5")
        if digest is None:
            raise AwsError(400, "InvalidRequest", "Missing required header for this request: Content-MD5")
        try:
            claimed = base64.b64decode(digest, validate=True)
        except ValueError:
            claimed = b""
        if len(claimed) != 16:
            raise AwsError(
                400, "InvalidDigest", "The Content-MD5 you specified was invalid.", [("Content-MD5", digest)]
            )
        computed = hashlib.md5(incoming.body).digest()
        if claimed != computed:
            raise AwsError(
                400,
                "BadDigest",
                "The Content-MD5 you specified did not match what we received.",
                [("ExpectedDigest", digest), ("CalculatedDigest", base64.b64encode(computed).decode())],
            )
