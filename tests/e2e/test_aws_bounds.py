"""Bounded waits on the network: however slowly an endpoint answers, or if it never does, -s ends
within bounded time (generous upper bounds here; they prove "no hang", not speed)."""
import socket
import time
from datetime import datetime

import pytest

from aws_endpoint import Fault
from conftest import strip_log
from test_aws import BUCKET, aws  # noqa: F401  (fixture)

CHECK_FAILED = "[ERROR] Failed to check if bucket exists:  "


def run_sync(kavrel, project):
    start = time.monotonic()
    r = kavrel.run("-s", cwd=project, timeout=400)
    return r, strip_log(r.stderr), time.monotonic() - start


def line_times(stderr: bytes, marker: str):
    """The time prefixes of the log lines holding `marker`."""
    return [
        datetime.strptime(line[:19], "%Y/%m/%d %H:%M:%S")
        for line in stderr.decode().splitlines()
        if marker in line
    ]


@pytest.mark.parametrize(
    "fault,least",
    [(Fault.slow_down("ListBuckets", retry_after=99999999), 20), (Fault.trickle(2, "ListBuckets"), 14)],
    ids=["retry-after-capped-at-20s", "trickled-body-ends-after-14s"],
)
def test_slow_answer_is_given_up_and_retried(kavrel, project, aws, fault, least):
    aws.faults.add(fault)
    r, log, waited = run_sync(kavrel, project)
    assert r.returncode == 0, log
    assert "[ERROR]" not in log
    assert aws.requests.operations()[:2] == ["ListBuckets", "ListBuckets"]
    assert least <= waited < 60


def test_endpoint_that_never_answers(kavrel, project, aws):
    # The kernel completes connections on a listening socket nobody accepts from, and nothing is
    # ever answered on them.
    with socket.socket() as hole:
        hole.bind(("127.0.0.1", 0))
        hole.listen(64)
        url = f"http://127.0.0.1:{hole.getsockname()[1]}"
        kavrel.env.update({"AWS_ENDPOINT_URL": url, "AWS_ENDPOINT_URL_S3": url})
        r, log, waited = run_sync(kavrel, project)
    assert r.returncode == 1
    failure = CHECK_FAILED + f'RequestError: send request failed\ncaused by: Get "{url}/?max-buckets=1000&prefix={BUCKET}": '
    assert log.count(failure) == 3
    assert log.endswith("[ERROR] S3 Bucket failed to be created after 3 retries. Aborting.\n")
    first_error = line_times(r.stderr, CHECK_FAILED)[0] - line_times(r.stderr, "[INFO]")[0]
    assert first_error.total_seconds() <= 90
    assert waited < 300
