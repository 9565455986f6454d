"""The real binary against a real S3 implementation: the -s action on a Ceph RADOS Gateway."""
import importlib.util
import sys
import time
import uuid
from pathlib import Path

import pytest

import rgw as rgw_gateway

E2E = Path(__file__).resolve().parent.parent / "e2e"
sys.path.insert(0, str(E2E))
_spec = importlib.util.spec_from_file_location("e2e_support", E2E / "conftest.py")
e2e = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(e2e)


@pytest.fixture
def kavrel(tmp_path):
    k = e2e.Kavrel(tmp_path)
    yield k
    k.check_no_secret_leaked()


def make_project(tmp_path, kavrel, gateway, account_key, secret_key, use_sts=False, endpoint=None):
    """A fresh project with a name of its own, so every test has a bucket of its own."""
    name = "kv" + uuid.uuid4().hex[:10]
    account = f"{name}-dev"
    env_dir = tmp_path / name / account / "staging"
    env_dir.mkdir(parents=True)
    (tmp_path / name / "project.yaml").write_text(
        f"project: {name}\nregion: {gateway.region}\nuse-sts: {str(use_sts).lower()}\n"
        f"encrypt-s3-state: true\nroam-roles:\n  {account}: {gateway.role_name}\n"
        f"accounts-mapping:\n  {account}: \"{gateway.account_id}\"\n"
    )
    e2e.write_settings(kavrel.home, profile="root")
    creds = tmp_path / "credentials"
    profile = "root" if use_sts else account
    creds.write_text(f"[{profile}]\naws_access_key_id = {account_key}\naws_secret_access_key = {secret_key}\n")
    url = endpoint or gateway.endpoint
    kavrel.env.update({"AWS_SHARED_CREDENTIALS_FILE": str(creds), "AWS_ENDPOINT_URL": url,
                       "AWS_ENDPOINT_URL_S3": url, "AWS_ENDPOINT_URL_STS": url})
    kavrel.secrets.add(secret_key)
    return env_dir, f"{name}-{account}-staging-tfstate"


def lines(r):
    return e2e.strip_log(r.stderr).splitlines()


def test_sync_creates_versioned_bucket_then_changes_nothing(kavrel, tmp_path, rgw):
    env_dir, bucket = make_project(tmp_path, kavrel, rgw, rgw.user.access_key, rgw.user.secret_key)
    first = kavrel.run("-s", cwd=env_dir)
    assert first.returncode == 0, first.stderr
    assert f"[INFO] Versioning was enabled on bucket {bucket}." in lines(first)
    s3 = rgw_gateway.s3_client(rgw)
    assert s3.get_bucket_versioning(Bucket=bucket)["Status"] == "Enabled"
    assert s3.get_bucket_location(Bucket=bucket)["LocationConstraint"] == rgw.region
    assert kavrel.terraform_calls()[0][:3] == ["remote", "config", "-backend=S3"]

    second = kavrel.run("-s", cwd=env_dir)
    assert second.returncode == 0, second.stderr
    assert not any("Versioning was enabled" in l or "[ERROR]" in l for l in lines(second))
    assert f"[INFO] S3 Bucket {bucket} created and versioning enabled." in lines(second)
    assert len(kavrel.terraform_calls()) == 2


def test_bucket_is_found_among_buckets_that_share_its_prefix(kavrel, tmp_path, rgw):
    env_dir, bucket = make_project(tmp_path, kavrel, rgw, rgw.user.access_key, rgw.user.secret_key)
    s3 = rgw_gateway.s3_client(rgw)
    config = {"LocationConstraint": rgw.region}
    for name in ("a" + bucket, bucket, bucket + "-old"):
        s3.create_bucket(Bucket=name, CreateBucketConfiguration=config)
    r = kavrel.run("-s", cwd=env_dir)
    assert r.returncode == 0, r.stderr
    assert not any("Versioning was enabled" in l or "[ERROR]" in l for l in lines(r))
    assert s3.get_bucket_versioning(Bucket=bucket)["Status"] == "Enabled"
    assert "Status" not in s3.get_bucket_versioning(Bucket=bucket + "-old")


def test_suspended_versioning_is_enabled_again(kavrel, tmp_path, rgw):
    env_dir, bucket = make_project(tmp_path, kavrel, rgw, rgw.user.access_key, rgw.user.secret_key)
    s3 = rgw_gateway.s3_client(rgw)
    s3.create_bucket(Bucket=bucket, CreateBucketConfiguration={"LocationConstraint": rgw.region})
    s3.put_bucket_versioning(Bucket=bucket, VersioningConfiguration={"Status": "Suspended"})
    r = kavrel.run("-s", cwd=env_dir)
    assert r.returncode == 0, r.stderr
    assert not any("[ERROR]" in l for l in lines(r))
    assert s3.get_bucket_versioning(Bucket=bucket)["Status"] == "Enabled"


def test_bucket_of_another_account_is_refused(kavrel, tmp_path, rgw):
    env_dir, bucket = make_project(tmp_path, kavrel, rgw, rgw.user.access_key, rgw.user.secret_key)
    other = rgw_gateway.s3_client(rgw, rgw.other)
    other.create_bucket(Bucket=bucket, CreateBucketConfiguration={"LocationConstraint": rgw.region})
    r = kavrel.run("-s", cwd=env_dir)
    assert r.returncode == 1
    assert f"[ERROR] Failed to create bucket with name {bucket} with error: BucketAlreadyExists" in e2e.strip_log(r.stderr)
    assert kavrel.terraform_calls() == []


def test_wrong_secret_key_is_refused_three_times(kavrel, tmp_path, rgw):
    env_dir, _ = make_project(tmp_path, kavrel, rgw, rgw.user.access_key, "not-the-secret-key-of-this-user")
    start = time.monotonic()
    r = kavrel.run("-s", cwd=env_dir)
    assert r.returncode == 1
    text = e2e.strip_log(r.stderr)
    assert text.count("[ERROR] Failed to check if bucket exists:  SignatureDoesNotMatch: ") == 3
    assert text.count("failed to be created. Retrying.\n") == 3
    assert text.endswith("[ERROR] S3 Bucket failed to be created after 3 retries. Aborting.\n")
    assert time.monotonic() - start >= 6


def test_role_path_without_mfa(kavrel, tmp_path, rgw):
    env_dir, bucket = make_project(tmp_path, kavrel, rgw, rgw.user.access_key, rgw.user.secret_key,
                                   use_sts=True, endpoint=rgw.sts_endpoint)
    r = kavrel.run("-s", cwd=env_dir)
    assert r.returncode == 0, r.stderr
    assert lines(r)[1:4] == [
        "[INFO] Using aws shared credentials profile: root",
        "[INFO] Initializing STS Connection",
        "[INFO] Initializing S3 Connection",
    ]
    assert f"[INFO] Versioning was enabled on bucket {bucket}." in lines(r)


def test_sync_with_backend_init_versions_the_bucket_then_runs_init(kavrel, tmp_path, rgw):
    env_dir, bucket = make_project(tmp_path, kavrel, rgw, rgw.user.access_key, rgw.user.secret_key)
    project_file = env_dir.parent.parent / "project.yaml"
    project_file.write_text(project_file.read_text() + "backend-init: true\n")
    (env_dir / "main.tf").write_text('terraform {\n  backend "s3" {}\n}\n')
    (kavrel.bin / "terraform").unlink()
    (kavrel.bin / "terraform").symlink_to(E2E / "standins" / "terraform-1.x")
    r = kavrel.run("-s", cwd=env_dir)
    assert r.returncode == 0, r.stderr
    s3 = rgw_gateway.s3_client(rgw)
    assert s3.get_bucket_versioning(Bucket=bucket)["Status"] == "Enabled"
    init = ["init", "-input=false", f"-backend-config=bucket={bucket}",
            f"-backend-config=key={bucket.removesuffix('-tfstate')}.tfstate", "-backend-config=encrypt=true"]
    assert kavrel.terraform_calls() == [init]
    assert lines(r)[-4:] == [
        f"[INFO] Versioning was enabled on bucket {bucket}.",
        f"[INFO] S3 Bucket {bucket} created and versioning enabled.",
        "[INFO] Executing command: terraform " + " ".join(init),
        "[INFO] Remote State was set up successfully.",
    ]


def config_profile(tmp_path, kavrel, account, text):
    """Moves the account's profile out of the credentials file into the config file as `text`."""
    (tmp_path / "credentials").write_text(text.get("credentials", ""))
    (tmp_path / "config").write_text(f"[profile {account}]\n" + text["config"])
    kavrel.env["AWS_CONFIG_FILE"] = str(tmp_path / "config")


def test_credential_process_profile_syncs(kavrel, tmp_path, rgw):
    env_dir, bucket = make_project(tmp_path, kavrel, rgw, rgw.user.access_key, rgw.user.secret_key)
    account = env_dir.parent.name
    helper = tmp_path / "helper.sh"
    helper.write_text(
        "#!/bin/sh\necho 'helper: asked' >&2\n"
        f"printf '%s' '{{\"Version\": 1, \"AccessKeyId\": \"{rgw.user.access_key}\", "
        f"\"SecretAccessKey\": \"{rgw.user.secret_key}\"}}'\n")
    helper.chmod(0o755)
    config_profile(tmp_path, kavrel, account, {"config": f"credential_process = {helper}\n"})
    r = kavrel.run("-s", cwd=env_dir)
    assert r.returncode == 0, r.stderr
    assert f"[INFO] Credentials of profile {account} from the config file {tmp_path}/config: credential_process" in lines(r)
    assert rgw_gateway.s3_client(rgw).get_bucket_versioning(Bucket=bucket)["Status"] == "Enabled"


def test_source_profile_role_syncs_with_the_assumed_role(kavrel, tmp_path, rgw):
    env_dir, bucket = make_project(tmp_path, kavrel, rgw, rgw.user.access_key, rgw.user.secret_key,
                                   endpoint=rgw.sts_endpoint)
    account = env_dir.parent.name
    config_profile(tmp_path, kavrel, account, {
        "credentials": f"[base]\naws_access_key_id = {rgw.user.access_key}\n"
                       f"aws_secret_access_key = {rgw.user.secret_key}\n",
        "config": f"role_arn = {rgw.role_arn}\nsource_profile = base\nrole_session_name = interop\n",
    })
    r = kavrel.run("-s", cwd=env_dir)
    assert r.returncode == 0, r.stderr
    assert (f"[INFO] Credentials of profile {account} from the config file {tmp_path}/config: static keys in "
            f"the credentials file of profile base, then role {rgw.role_arn} (profile {account})") in lines(r)
    assert f"[INFO] Versioning was enabled on bucket {bucket}." in lines(r)
