#!/usr/bin/python3
"""Writes sigv4_vectors.txt: requests signed by botocore's SigV4 signer, for the signer's unit test.

Run once with Debian's interpreter (/usr/bin/python3, which has botocore) and commit the output:
    /usr/bin/python3 tests/data/aws/make_sigv4_vectors.py > tests/data/aws/sigv4_vectors.txt

Each request is built as the tool's clients build it: the operation's own headers, Content-Length
when there is a body or the method is PUT, and the query as name/value pairs. botocore adds
X-Amz-Date, X-Amz-Security-Token and (for S3) X-Amz-Content-SHA256 itself, as the tool does.

Format: one field per line, "FIELD<TAB>VALUE[<TAB>VALUE]", values escaped with \\\\, \\n and \\t;
a line "end" closes each vector.
"""

import datetime
import hashlib
import sys
from unittest import mock

from botocore.auth import S3SigV4Auth, SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

KEY_ID = "AKIDEXAMPLE"
SECRET = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"
TOKEN = "FwoGZXIvYXdzEXAMPLE//TOKEN+with/slashes="
NS = "http://s3.amazonaws.com/doc/2006-03-01/"
VERSIONING_BODY = f'<VersioningConfiguration xmlns="{NS}"><Status>Enabled</Status></VersioningConfiguration>'


def location_body(region):
    return (f'<CreateBucketConfiguration xmlns="{NS}"><LocationConstraint>{region}'
            '</LocationConstraint></CreateBucketConfiguration>')


def content_md5(body):
    import base64
    return base64.b64encode(hashlib.md5(body.encode()).digest()).decode()


FORM = ("Action=AssumeRole&DurationSeconds=3600&RoleArn=arn%3Aaws%3Aiam%3A%3A123456789012%3Arole%2Fops"
        "&RoleSessionName=123456789012-ops&SerialNumber=arn%3Aaws%3Aiam%3A%3A210987654321%3Amfa%2Fjane"
        "&TokenCode=123456&Version=2011-06-15")
FORM_NO_MFA = ("Action=AssumeRole&DurationSeconds=3600&RoleArn=arn%3Aaws%3Aiam%3A%3A123456789012%3Arole%2Fops"
               "&RoleSessionName=123456789012-ops&Version=2011-06-15")
FORM_TYPE = [("Content-Type", "application/x-www-form-urlencoded; charset=utf-8")]

CASES = [
    dict(name="sts-assume-role-regional-mfa", service="sts", region="eu-west-1", scheme="https",
         host="sts.eu-west-1.amazonaws.com", path="/", method="POST", headers=FORM_TYPE, body=FORM,
         time=1700000000, token=""),
    dict(name="sts-assume-role-global-session-token", service="sts", region="us-east-1",
         scheme="https", host="sts.amazonaws.com", path="/", method="POST", headers=FORM_TYPE,
         body=FORM_NO_MFA, time=1440938160, token=TOKEN),
    dict(name="sts-assume-role-local-endpoint", service="sts", region="eu-west-1", scheme="http",
         host="127.0.0.1:9000", path="/", method="POST", headers=FORM_TYPE, body=FORM_NO_MFA,
         time=1700000000, token=""),
    dict(name="s3-list-buckets", service="s3", region="eu-west-1", scheme="https",
         host="s3.eu-west-1.amazonaws.com", path="/", method="GET", time=1700000000, token=""),
    dict(name="s3-get-versioning-virtual-hosted-token", service="s3", region="eu-west-1",
         scheme="https", host="shop-state.s3.eu-west-1.amazonaws.com", path="/", method="GET",
         query=[("versioning", "")], time=1700000000, token=TOKEN),
    dict(name="s3-put-versioning-path-style-port", service="s3", region="eu-west-1", scheme="http",
         host="127.0.0.1:9000", path="/shop-state", method="PUT", query=[("versioning", "")],
         headers=[("Content-MD5", content_md5(VERSIONING_BODY))], body=VERSIONING_BODY,
         time=1700000000, token=""),
    dict(name="s3-create-bucket-path-style-dots", service="s3", region="eu-central-1",
         scheme="https", host="s3.eu-central-1.amazonaws.com", path="/shop.state.bucket",
         method="PUT", body=location_body("eu-central-1"), time=1700003600, token=TOKEN),
    dict(name="s3-create-bucket-us-east-1-empty-body", service="s3", region="us-east-1",
         scheme="https", host="shop-state.s3.us-east-1.amazonaws.com", path="/", method="PUT",
         time=1700000000, token=""),
    dict(name="s3-query-several-unsorted", service="s3", region="eu-west-1", scheme="https",
         host="shop-state.s3.eu-west-1.amazonaws.com", path="/", method="GET",
         query=[("prefix", "a b/c"), ("max-keys", "2"), ("list-type", "2"), ("delimiter", "/"),
                ("A", "~x"), ("k", "2"), ("k", "1"), ("uni", "é€"), ("plus", "a+b=c&d")],
         time=1700000000, token=""),
    dict(name="s3-cn-region", service="s3", region="cn-north-1", scheme="https",
         host="shop-state.s3.cn-north-1.amazonaws.com.cn", path="/", method="GET",
         query=[("versioning", "")], time=1700000000, token=""),
    dict(name="s3-header-value-blanks", service="s3", region="eu-west-1", scheme="https",
         host="s3.eu-west-1.amazonaws.com", path="/", method="GET",
         headers=[("X-Amz-Meta-Note", "  a   b  c ")], time=1700000000, token=""),
    dict(name="s3-path-style-encoded-bucket", service="s3", region="eu-west-1", scheme="https",
         host="s3.eu-west-1.amazonaws.com", path="/My%20Bucket", method="GET",
         query=[("versioning", "")], time=1700000000, token=""),
]


class Recording:
    """Keeps the canonical request and string to sign that the signer computed."""

    def canonical_request(self, request):
        self.recorded_canonical = super().canonical_request(request)
        return self.recorded_canonical

    def string_to_sign(self, request, canonical_request):
        self.recorded_sts = super().string_to_sign(request, canonical_request)
        return self.recorded_sts


class RecordingSigV4(Recording, SigV4Auth):
    pass


class RecordingS3SigV4(Recording, S3SigV4Auth):
    pass


def escape(s):
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def sign(case):
    headers = list(case.get("headers", []))
    body = case.get("body", "")
    if body or case["method"] == "PUT":
        headers.append(("Content-Length", str(len(body.encode()))))
    request = AWSRequest(method=case["method"], url=f'{case["scheme"]}://{case["host"]}{case["path"]}',
                         data=body.encode(), params=case.get("query", []), headers=dict(headers))
    creds = Credentials(KEY_ID, SECRET, case["token"] or None)
    cls = RecordingS3SigV4 if case["service"] == "s3" else RecordingSigV4
    signer = cls(creds, case["service"], case["region"])
    fixed = datetime.datetime.utcfromtimestamp(case["time"])
    with mock.patch("botocore.auth.datetime") as patched:
        patched.datetime.utcnow.return_value = fixed
        signer.add_auth(request)
    return signer.recorded_canonical, signer.recorded_sts, request.headers["Authorization"]


def main():
    out = sys.stdout
    for case in CASES:
        canonical, sts, authorization = sign(case)
        out.write(f'name\t{case["name"]}\n')
        for field in ("service", "region", "scheme", "host", "path", "method"):
            out.write(f"{field}\t{escape(case[field])}\n")
        for name, value in case.get("query", []):
            out.write(f"query\t{escape(name)}\t{escape(value)}\n")
        for name, value in case.get("headers", []):
            out.write(f"header\t{escape(name)}\t{escape(value)}\n")
        out.write(f'body\t{escape(case.get("body", ""))}\n')
        out.write(f'time\t{case["time"]}\n')
        out.write(f"access_key_id\t{KEY_ID}\n")
        out.write(f"secret_access_key\t{escape(SECRET)}\n")
        out.write(f'session_token\t{escape(case["token"])}\n')
        out.write(f"canonical_request\t{escape(canonical)}\n")
        out.write(f"string_to_sign\t{escape(sts)}\n")
        out.write(f"authorization\t{escape(authorization)}\n")
        out.write("end\n")


if __name__ == "__main__":
    main()
