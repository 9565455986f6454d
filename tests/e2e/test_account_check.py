"""check-account: the credentials checked against accounts-mapping before the action."""
import pytest

from aws_endpoint import Fault
from aws_fixtures import endpoint_environment
from conftest import strip_log

ACCOUNT = "111111111111"
OTHER = "333333333333"
ROLE_ARN = f"arn:aws:iam::{ACCOUNT}:role/deployer"
MATCHED = f"[INFO] Account check: the credentials belong to account {ACCOUNT}."


def lines(result):
    return strip_log(result.stderr).splitlines()


@pytest.fixture
def checked(kavrel, project, aws_endpoint):
    """The project with check-account on; returns a function giving the profile keys of an account."""
    path = project.parent.parent / "project.yaml"
    path.write_text(path.read_text() + "check-account: true\n")
    kavrel.env.update(endpoint_environment(aws_endpoint.url))
    kavrel.endpoints.append(aws_endpoint)

    def keys_of(account, use_sts=False):
        user = aws_endpoint.new_user(account)
        profile = "default" if use_sts else "shop-dev"
        (kavrel.home / ".aws").mkdir(exist_ok=True)
        (kavrel.home / ".aws" / "credentials").write_text(
            f"[{profile}]\naws_access_key_id = {user.access_key_id}\naws_secret_access_key = {user.secret_access_key}\n"
        )
        kavrel.secrets.add(user.secret_access_key)
        if use_sts:
            path.write_text(path.read_text().replace("use-sts: false", "use-sts: true"))
        return user

    return keys_of


def test_profile_keys_of_the_mapped_account(kavrel, project, aws_endpoint, checked):
    user = checked(ACCOUNT)
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    assert MATCHED in lines(r)
    identity = aws_endpoint.requests.of("GetCallerIdentity")
    assert len(identity) == 1 and identity[0].access_key_id == user.access_key_id and identity[0].signature_ok
    assert aws_endpoint.requests.operations()[0] == "GetCallerIdentity"


def test_profile_keys_of_another_account_stop_the_run(kavrel, project, aws_endpoint, checked):
    checked(OTHER)
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 1
    assert lines(r)[-1] == (
        f"[ERROR] Account check failed: the directory is mapped to account {ACCOUNT}, but the credentials belong "
        f"to account {OTHER}. Aborting."
    )
    assert aws_endpoint.requests.operations() == ["GetCallerIdentity"]
    assert kavrel.terraform_calls() == []


def test_a_failed_identity_request_stops_the_run(kavrel, project, aws_endpoint, checked):
    checked(ACCOUNT)
    aws_endpoint.faults.add(Fault.error(403, "AccessDenied", "not allowed", "GetCallerIdentity"))
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 1
    text = strip_log(r.stderr)
    assert "[ERROR] Account check failed: unable to get the caller identity: AccessDenied: not allowed" in text
    assert text.endswith("\nAborting.\n")
    assert aws_endpoint.requests.operations() == ["GetCallerIdentity"]


def test_an_unmapped_account_is_refused_before_aws(kavrel, project, aws_endpoint, checked):
    checked(ACCOUNT)
    path = project.parent.parent / "project.yaml"
    path.write_text(path.read_text().replace('  shop-dev: "111111111111"\n', ""))
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 1
    assert lines(r)[-1] == "[ERROR] check-account is on, but accounts-mapping has no account id for shop-dev. Aborting."
    assert aws_endpoint.requests.operations() == []


def test_role_path_checks_the_assumed_role_without_a_request(kavrel, project, aws_endpoint, checked):
    checked("999999999999", use_sts=True)
    aws_endpoint.add_role(ROLE_ARN)
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    assert MATCHED in lines(r)
    assert "GetCallerIdentity" not in aws_endpoint.requests.operations()


def test_off_sends_no_identity_request(kavrel, project, aws_endpoint, checked):
    checked(OTHER)
    path = project.parent.parent / "project.yaml"
    path.write_text(path.read_text().replace("check-account: true\n", "check-account: false\n"))
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    assert "GetCallerIdentity" not in aws_endpoint.requests.operations()
    assert not any("Account check" in line for line in lines(r))
