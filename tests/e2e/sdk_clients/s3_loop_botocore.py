#!/usr/bin/python3
"""A stand-in for the AWS CLI's AWS access on botocore: S3 ListBuckets every S3_LOOP_INTERVAL seconds
for S3_LOOP_SECONDS seconds, with botocore's default credential chain, at the endpoint
S3_LOOP_ENDPOINT. One line per request ("ok", or "refused CODE"), then "summary ok=N refused=M".
Exits 1 when a request was refused."""
import os
import sys
import time

import botocore.session
from botocore.exceptions import BotoCoreError, ClientError


def main() -> int:
    session = botocore.session.get_session()
    client = session.create_client(
        "s3",
        endpoint_url=os.environ["S3_LOOP_ENDPOINT"],
        config=botocore.config.Config(s3={"addressing_style": "path"}),
    )
    ok = refused = 0
    end = time.monotonic() + int(os.environ.get("S3_LOOP_SECONDS", "60"))
    while time.monotonic() < end:
        try:
            client.list_buckets()
            ok += 1
            print("ok", flush=True)
        except ClientError as e:
            refused += 1
            print("refused", e.response.get("Error", {}).get("Code"), flush=True)
        except BotoCoreError as e:
            refused += 1
            print("refused", type(e).__name__, flush=True)
        time.sleep(int(os.environ.get("S3_LOOP_INTERVAL", "2")))
    print(f"summary ok={ok} refused={refused}", flush=True)
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
