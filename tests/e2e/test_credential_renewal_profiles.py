"""Credentials renewed during the run from profiles that only the AWS config file holds: SSO through
GetRoleCredentials with the cached token, and a credential helper (credential_process) run again.
Real SDK clients (botocore, Debian's two Go SDKs) are the `terraform` of the runs and call S3 every
two seconds over three lifetimes of short-lived credentials; not one request may be refused."""
import hashlib
import json
import textwrap
from datetime import datetime, timedelta, timezone

import pytest

from aws_fixtures import endpoint_environment
from credential_endpoint_support import (
    ACCOUNT, LIFETIME, ROLE_ARN, ROOT_ACCOUNT, check_renewed_without_refusals, files_holding,
    go_clients, probe_script, renewing_project, run_clients_side_by_side, sdk_clients)  # noqa: F401

SSO_TOKEN = "sso-access-token-renewal-0123456789abcdef"
START_URL = "https://corp.awsapps.com/start"

# A credential helper that gets short-lived credentials the way real helpers do: AssumeRole at the
# local endpoint with a base user's keys (given to it in its environment, never as arguments).
HELPER = """
    import json, os
    import botocore.session
    session = botocore.session.get_session()
    sts = session.create_client(
        "sts", region_name="eu-west-1", endpoint_url=os.environ["HELPER_STS"],
        aws_access_key_id=os.environ["HELPER_KEY_ID"], aws_secret_access_key=os.environ["HELPER_SECRET"])
    c = sts.assume_role(RoleArn=os.environ["HELPER_ROLE"], RoleSessionName="helper")["Credentials"]
    print(json.dumps({"Version": 1, "AccessKeyId": c["AccessKeyId"], "SecretAccessKey": c["SecretAccessKey"],
                      "SessionToken": c["SessionToken"],
                      "Expiration": c["Expiration"].strftime("%Y-%m-%dT%H:%M:%SZ")}))
"""


@pytest.fixture
def profile_path(kavrel, project, tmp_path, aws_endpoint):
    """The profile path (no project role) with a config file of the test's and short-lived role
    credentials at the endpoint."""
    kavrel.env.update(endpoint_environment(aws_endpoint.url))
    kavrel.env["AWS_CONFIG_FILE"] = str(tmp_path / "config")
    kavrel.env["AWS_SHARED_CREDENTIALS_FILE"] = str(tmp_path / "credentials")
    (tmp_path / "credentials").write_text("")
    kavrel.endpoints.append(aws_endpoint)
    aws_endpoint.credential_lifetime = LIFETIME
    renewing_project(project, use_sts=False)
    yield tmp_path / "config"
    served = {c.secret_access_key for c in aws_endpoint.issued} | {c.session_token for c in aws_endpoint.issued}
    kavrel.secrets |= served
    assert files_holding([kavrel.home, "/tmp", project], served) == []


def test_an_sso_role_is_got_again_with_the_cached_token(kavrel, project, aws_endpoint, profile_path, go_clients):
    profile_path.write_text(textwrap.dedent(f"""\
        [profile shop-dev]
        sso_session = corp
        sso_account_id = {ACCOUNT}
        sso_role_name = Deployer
        [sso-session corp]
        sso_start_url = {START_URL}
        sso_region = us-east-2
        """))
    cache = kavrel.home / ".aws" / "sso" / "cache"
    cache.mkdir(parents=True)
    expires = (datetime.now(timezone.utc) + timedelta(hours=1)).strftime("%Y-%m-%dT%H:%M:%SZ")
    (cache / (hashlib.sha1(b"corp").hexdigest() + ".json")).write_text(json.dumps(
        {"startUrl": START_URL, "region": "us-east-2", "accessToken": SSO_TOKEN, "expiresAt": expires}))
    aws_endpoint.add_sso_grant(SSO_TOKEN, ACCOUNT, "Deployer")
    kavrel.secrets.add(SSO_TOKEN)
    results = run_clients_side_by_side(kavrel, project, aws_endpoint, sdk_clients(go_clients))
    check_renewed_without_refusals(results, aws_endpoint)
    assert len(aws_endpoint.requests.of("GetRoleCredentials")) >= 4 * len(results)


def test_a_credential_helper_is_run_again(kavrel, project, tmp_path, aws_endpoint, profile_path, go_clients):
    base = aws_endpoint.new_user(ROOT_ACCOUNT, user_name="helper")
    aws_endpoint.add_role(ROLE_ARN)
    helper = probe_script(tmp_path / "helper.py", HELPER)
    profile_path.write_text(f"[profile shop-dev]\ncredential_process = {helper}\n")
    kavrel.env.update({"HELPER_STS": aws_endpoint.url, "HELPER_KEY_ID": base.access_key_id,
                       "HELPER_SECRET": base.secret_access_key, "HELPER_ROLE": ROLE_ARN})
    kavrel.secrets.add(base.secret_access_key)
    results = run_clients_side_by_side(kavrel, project, aws_endpoint, sdk_clients(go_clients))
    check_renewed_without_refusals(results, aws_endpoint)
    # The helper, run again in the background, got the environment of the run's start, not the
    # endpoint's.
    assumes = aws_endpoint.requests.of("AssumeRole")
    assert len(assumes) >= 4 * len(results)
    assert {r.access_key_id for r in assumes} == {base.access_key_id}
