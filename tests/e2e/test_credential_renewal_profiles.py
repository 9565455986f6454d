"""Credentials renewed during the run from an SSO profile of the AWS config file: its role got through
GetRoleCredentials with the cached token. Real SDK clients (botocore, Debian's two Go SDKs) are the `terraform` of the runs and call S3 every
two seconds over three lifetimes of short-lived credentials; not one request may be refused."""
import hashlib
import json
import textwrap
from datetime import datetime, timedelta, timezone

from conftest import strip_log
from credential_endpoint_support import (  # noqa: F401  (fixtures)
    ACCOUNT, check_renewed_without_refusals, go_clients, profile_path, run_clients_side_by_side, sdk_clients)

SSO_TOKEN = "sso-access-token-renewal-0123456789abcdef"
START_URL = "https://corp.awsapps.com/start"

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


def test_an_sso_token_that_ends_before_the_renewal_is_said_up_front(kavrel, project, aws_endpoint, profile_path):
    profile_path.write_text(textwrap.dedent(f"""\
        [profile shop-dev]
        sso_start_url = {START_URL}
        sso_region = us-east-2
        sso_account_id = {ACCOUNT}
        sso_role_name = Deployer
        """))
    cache = kavrel.home / ".aws" / "sso" / "cache"
    cache.mkdir(parents=True)
    expires = (datetime.now(timezone.utc) + timedelta(seconds=8)).strftime("%Y-%m-%dT%H:%M:%SZ")
    (cache / (hashlib.sha1(START_URL.encode()).hexdigest() + ".json")).write_text(json.dumps(
        {"startUrl": START_URL, "region": "us-east-2", "accessToken": SSO_TOKEN, "expiresAt": expires}))
    aws_endpoint.add_sso_grant(SSO_TOKEN, ACCOUNT, "Deployer")
    kavrel.secrets.add(SSO_TOKEN)
    r = kavrel.run("-p", cwd=project)
    assert r.returncode == 0, r.stderr.decode()
    warned = [line for line in strip_log(r.stderr).splitlines() if line.startswith("[WARN]")]
    assert len(warned) == 1 and warned[0].startswith(
        "[WARN] The SSO token of profile shop-dev ends at "), warned
    assert "before the credentials are renewed: the run can go on only until they end at " in warned[0]
