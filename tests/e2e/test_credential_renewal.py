"""Credentials renewed during the run, seen by real SDKs: botocore and Debian's two Go SDKs, each run
as the `terraform` of a run, call S3 of the local endpoint every two seconds with their default
credential chain over three lifetimes of short-lived credentials, on the role path with the root
profile's keys and through a kept MFA session. Not one request may be refused."""
import re
import subprocess
import time

import pytest

from aws_endpoint import Fault

from credential_endpoint_support import (
    BOTOCORE_CLIENT, LIFETIME, RENEWED, ROLE_ARN, ROOT_ACCOUNT, check_renewed_without_refusals, files_holding, go_clients,  # noqa: F401
    renewing_project, role_path, run_clients_side_by_side, sdk_clients)
from keyring_keys import KeptKeys, keyring_problem

DEVICE = f"arn:aws:iam::{ROOT_ACCOUNT}:mfa/operator"
CODE = "654321"


@pytest.fixture
def short_lived_role_path(kavrel, project, aws_endpoint, role_path):
    """The role path whose role credentials last LIFETIME s, in a project that renews them."""
    aws_endpoint.credential_lifetime = LIFETIME
    renewing_project(project)
    yield role_path
    served = {c.secret_access_key for c in aws_endpoint.issued} | {c.session_token for c in aws_endpoint.issued}
    kavrel.secrets |= served
    assert files_holding([kavrel.home, "/tmp", project], served) == []


def test_the_role_is_assumed_again_with_the_root_keys(kavrel, project, aws_endpoint, short_lived_role_path, go_clients):
    aws_endpoint.add_role(ROLE_ARN)
    results = run_clients_side_by_side(kavrel, project, aws_endpoint, sdk_clients(go_clients))
    check_renewed_without_refusals(results, aws_endpoint)
    assumes = aws_endpoint.requests.of("AssumeRole")
    assert {r.access_key_id for r in assumes} == {short_lived_role_path.access_key_id}
    assert all(r.signature_ok and r.error_code is None for r in assumes)


def test_the_role_is_assumed_again_through_the_kept_mfa_session(kavrel, project, aws_endpoint, short_lived_role_path,
                                                                go_clients):
    problem = keyring_problem()
    if problem:
        pytest.skip(problem)
    kept = KeptKeys(aws_endpoint)
    try:
        aws_endpoint.add_mfa_device(short_lived_role_path.access_key_id, DEVICE, CODE)
        aws_endpoint.add_role(ROLE_ARN, DEVICE, CODE)
        with open(kavrel.home / ".kavrel.yaml", "a") as f:
            f.write("mfa_session_hours: 2\n")
        kavrel.env["MFA_DEVICE_ID"] = DEVICE
        kavrel.secrets.add(CODE)
        # One code buys the session; the runs that follow, and every renewal in them, need none.
        first = kavrel.run("-o", cwd=project, env={"MFA_TOKEN": CODE})
        assert first.returncode == 0, first.stderr
        aws_endpoint.requests.clear()
        results = run_clients_side_by_side(kavrel, project, aws_endpoint, sdk_clients(go_clients))
        check_renewed_without_refusals(results, aws_endpoint)
        assert aws_endpoint.requests.of("GetSessionToken") == []
        session = [c for c in aws_endpoint.issued if not c.role_arn][0]
        assumes = aws_endpoint.requests.of("AssumeRole")
        assert {r.access_key_id for r in assumes} == {session.access_key_id}
        assert all("TokenCode" not in r.params for r in assumes)
    finally:
        kept.remove_new()


def test_a_failed_renewal_is_retried_while_the_last_good_credentials_are_served(kavrel, project, aws_endpoint,
                                                                                short_lived_role_path):
    aws_endpoint.add_role(ROLE_ARN)
    env = dict(kavrel.env, PWD=str(project), FAKE_TF_EXEC=str(BOTOCORE_CLIENT), FAKE_TF_EXEC_ON="plan",
               S3_LOOP_ENDPOINT=aws_endpoint.url, S3_LOOP_SECONDS=str(LIFETIME * 2), S3_LOOP_INTERVAL="1")
    run = subprocess.Popen([kavrel.binary, "-p"], cwd=project, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 30
    while not aws_endpoint.requests.of("AssumeRole") and time.monotonic() < deadline:
        time.sleep(0.1)
    # The first renewal is refused twice; the one after that succeeds before the served ones end.
    for _ in range(2):
        aws_endpoint.faults.add(Fault.error(403, "AccessDenied", "not now", "AssumeRole"))
    out, _ = run.communicate(timeout=LIFETIME * 2 + 60)
    kavrel.outputs.append(out)
    text = out.decode()
    assert run.returncode == 0, text[-3000:]
    warned = [line for line in text.splitlines() if "[WARN]" in line]
    assert len(warned) == 2, text[-3000:]
    for line in warned:
        assert re.match(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[WARN\] Renewing the credentials served to Terraform "
                        r"failed: AccessDenied: not now, status code: 403, request id: [^;]*; the current ones are served until they end at .*\. "
                        r"Trying again in \d+ s\.$", line), line
    assert sum(RENEWED in line for line in text.splitlines()) >= 1
    assert "summary ok=" in text and "refused=0" in text, text[-2000:]
