"""Credentials renewed during the run from a credential helper (a config profile's
credential_process), run again in the background: real SDK clients (botocore, Debian's two Go SDKs)
are the `terraform` of the runs and call S3 every two seconds over three lifetimes of the helper's
credentials; not one request may be refused."""
from credential_endpoint_support import (  # noqa: F401  (fixtures)
    HELPER_LIFETIME, ROLE_ARN, ROOT_ACCOUNT, check_renewed_without_refusals, go_clients, probe_script,
    profile_path, run_clients_side_by_side, sdk_clients)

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



def test_a_credential_helper_is_run_again(kavrel, project, tmp_path, aws_endpoint, profile_path, go_clients):
    base = aws_endpoint.new_user(ROOT_ACCOUNT, user_name="helper")
    aws_endpoint.add_role(ROLE_ARN)
    helper = probe_script(tmp_path / "helper.py", HELPER)
    profile_path.write_text(f"[profile shop-dev]\ncredential_process = {helper}\n")
    kavrel.env.update({"HELPER_STS": aws_endpoint.url, "HELPER_KEY_ID": base.access_key_id,
                       "HELPER_SECRET": base.secret_access_key, "HELPER_ROLE": ROLE_ARN})
    kavrel.secrets.add(base.secret_access_key)
    aws_endpoint.credential_lifetime = HELPER_LIFETIME
    results = run_clients_side_by_side(kavrel, project, aws_endpoint, sdk_clients(go_clients), HELPER_LIFETIME)
    check_renewed_without_refusals(results, aws_endpoint, HELPER_LIFETIME)
    # The helper, run again in the background, got the environment of the run's start, not the
    # endpoint's.
    assumes = aws_endpoint.requests.of("AssumeRole")
    assert len(assumes) >= 4 * len(results)
    assert {r.access_key_id for r in assumes} == {base.access_key_id}
