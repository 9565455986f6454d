#!/usr/bin/python3
"""A local AWS-compatible endpoint: STS AssumeRole, GetSessionToken and GetCallerIdentity, and four S3
bucket operations on one port.

It listens on 127.0.0.1 only and speaks what AWS speaks: the XML shapes of the answers and of the
error bodies, the request-id headers, and Signature Version 4, which it checks on every request with
botocore's own signer. Tests use it in-process (`Endpoint`); the demo runs it as a command:

    /usr/bin/python3 tests/e2e/aws_endpoint.py [--port N] [--region R] [--state-file F]
        [--accounts-file F] [--log-file F]

which prints its URL on the first line of standard output and serves until SIGTERM or SIGINT.

STS is told from S3 by the service in the signature's credential scope, or, for an unsigned
request, by a form field Action. S3 uses path-style addressing only: `/` (ListBuckets, paged by
max-buckets, prefix and continuation-token as S3 pages it), `/BUCKET` (CreateBucket),
`/BUCKET?versioning` (GetBucketVersioning, PutBucketVersioning).

Files of the command form, all JSON:
  accounts  {"users": [{"access_key_id", "secret_access_key", "account_id", "session_token"?,
            "user_name"?, "mfa_serial"?, "mfa_code"?}],
            "roles": [{"arn", "mfa_serial"?, "mfa_code"?, "max_session_duration"?}]}
            A user's MFA device is what GetSessionToken checks; a role's is what AssumeRole checks,
            met by the device and code in the request or by a session that device authenticated.
  state     {"buckets": [{"name", "account_id", "region", "versioning", "created"}]}, read at start
            when it exists and rewritten after every change
  log       one request record per line, with the signature, session token and MFA code redacted

The parts live in aws_local/ beside this file; this module is their entry point and names what
tests use.
"""
import argparse
import os
import signal
import sys
import threading
from typing import List, Optional

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from aws_local.endpoint import Endpoint  # noqa: E402
from aws_local.faults import Fault, FaultQueue  # noqa: E402
from aws_local.request_log import RequestLog, RequestRecord  # noqa: E402
from aws_local.state import Bucket, Identity, IssuedCredentials, Role, State  # noqa: E402
from aws_local.wire import new_access_key_id, new_secret_access_key, new_session_token  # noqa: E402

__all__ = [
    "Endpoint",
    "Fault",
    "FaultQueue",
    "RequestLog",
    "RequestRecord",
    "Bucket",
    "Identity",
    "IssuedCredentials",
    "Role",
    "State",
    "new_access_key_id",
    "new_secret_access_key",
    "new_session_token",
    "main",
]


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description="Local AWS-compatible endpoint (STS and S3) on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free port)")
    parser.add_argument("--region", default=None, help="act as this region's endpoint (default: any region)")
    parser.add_argument("--state-file", help="JSON file holding the buckets, read at start and kept up to date")
    parser.add_argument("--accounts-file", help='JSON file with {"users": [...], "roles": [...]}')
    parser.add_argument("--log-file", help="append every request to this file as a JSON line")
    args = parser.parse_args(argv)

    endpoint = Endpoint(args.port, args.region, args.state_file, args.log_file)
    if args.accounts_file:
        endpoint.load_accounts(args.accounts_file)
    stop = threading.Event()
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: stop.set())
    endpoint.start()
    print(endpoint.url, flush=True)
    try:
        while not stop.wait(3600):
            pass
    finally:
        endpoint.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
