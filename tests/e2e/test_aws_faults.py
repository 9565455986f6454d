"""Misbehaving AWS answers end to end: each ends with the right message and status, never a hang."""
import socket
import time

import pytest

from aws_endpoint import Fault
from conftest import strip_log
from test_aws import BUCKET, aws  # noqa: F401  (fixture)

CHECK_FAILED = "[ERROR] Failed to check if bucket exists:  "
SYNCED = f"[INFO] S3 Bucket {BUCKET} created and versioning enabled."


def run_sync(kavrel, project):
    start = time.monotonic()
    r = kavrel.run("-s", cwd=project, timeout=300)
    return r, strip_log(r.stderr), time.monotonic() - start


@pytest.mark.parametrize(
    "fault",
    [
        Fault.truncate("ListBuckets"),
        Fault.drop("ListBuckets"),
        Fault.internal_error("ListBuckets"),
        Fault.raw(500, b"<html>not xml", "ListBuckets"),
        Fault.error(400, "RequestTimeout", "Your socket connection to the server was not read from", "ListBuckets"),
    ],
    ids=["cut-short", "dropped", "500", "500-not-xml", "request-timeout"],
)
def test_retryable_failure_is_retried_within_the_attempt(kavrel, project, aws, fault):
    aws.faults.add(fault)
    r, log, _ = run_sync(kavrel, project)
    assert r.returncode == 0, log
    assert SYNCED in log and "[WARN]" not in log and "[ERROR]" not in log
    assert aws.requests.operations()[:2] == ["ListBuckets", "ListBuckets"]


def test_retry_after_is_honoured(kavrel, project, aws):
    aws.faults.add(Fault.slow_down("ListBuckets", retry_after=2))
    r, log, waited = run_sync(kavrel, project)
    assert r.returncode == 0, log
    assert waited >= 2
    assert aws.requests.operations()[:2] == ["ListBuckets", "ListBuckets"]


@pytest.mark.parametrize(
    "body,cause",
    [(b"<ListAllMyBucketsResult><Buckets><Bucket>", "Start-end tags mismatch"), (b"", "EOF")],
    ids=["cut-xml", "empty"],
)
def test_unparseable_success_answer_is_not_retried(kavrel, project, aws, body, cause):
    aws.faults.add(Fault.raw(200, body, "ListBuckets"))
    r, log, _ = run_sync(kavrel, project)
    # The attempt fails without a retry inside it; the bucket step's next attempt succeeds.
    assert r.returncode == 0, log
    assert CHECK_FAILED + "SerializationError: failed to decode REST XML response\n\tstatus code: 200, request id: " in log
    assert f"\ncaused by: {cause}\n" in log
    assert log.count("[WARN]") == 1
    assert aws.requests.operations()[:2] == ["ListBuckets", "ListBuckets"]


def test_error_body_that_is_not_xml(kavrel, project, aws):
    aws.faults.add(Fault.raw(403, b"denied, not xml", "ListBuckets"))
    r, log, _ = run_sync(kavrel, project)
    assert r.returncode == 0, log
    assert CHECK_FAILED + "SerializationError: failed to decode S3 XML error response\n\tstatus code: 403, request id: " in log


def test_slow_answer_within_the_stall_limit_succeeds(kavrel, project, aws):
    aws.faults.add(Fault.slow(2, "ListBuckets"))
    r, log, waited = run_sync(kavrel, project)
    assert r.returncode == 0, log
    assert aws.requests.operations().count("ListBuckets") == 1
    assert waited >= 2


def test_stalled_answer_is_abandoned_and_retried(kavrel, project, aws):
    aws.faults.add(Fault.slow(75, "ListBuckets"))
    r, log, waited = run_sync(kavrel, project)
    assert r.returncode == 0, log
    assert SYNCED in log
    # The abandoned request is logged by the endpoint only once its delay is over.
    assert "ListBuckets" in aws.requests.operations()
    assert 10 <= waited < 60  # abandoned after 10 s without a byte


def test_connection_refused(kavrel, project, aws):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    url = f"http://127.0.0.1:{port}"
    kavrel.env.update({"AWS_ENDPOINT_URL": url, "AWS_ENDPOINT_URL_S3": url, "AWS_ENDPOINT_URL_STS": url})
    r, log, _ = run_sync(kavrel, project)
    assert r.returncode == 1
    failure = (
        CHECK_FAILED + f'RequestError: send request failed\ncaused by: Get "{url}/?max-buckets=1000&prefix={BUCKET}": '
    )
    assert log.count(failure) == 3
    assert log.endswith("[ERROR] S3 Bucket failed to be created after 3 retries. Aborting.\n")


def test_throttled_assume_role_is_retried(kavrel, project, aws):
    path = project.parent.parent / "project.yaml"
    path.write_text(path.read_text().replace("use-sts: false", "use-sts: true"))
    aws.add_role("arn:aws:iam::111111111111:role/deployer")
    aws.faults.add(Fault.throttling("AssumeRole"), times=2)
    r = kavrel.run("-a", cwd=project)
    assert r.returncode == 0, r.stderr
    assert aws.requests.operations() == ["AssumeRole"] * 3
