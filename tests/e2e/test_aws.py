"""AWS access, the state bucket step and the whole run against the local endpoint."""
import textwrap
import time

import pytest

from aws_endpoint import Fault
from aws_fixtures import credentials_file_text, endpoint_environment
from conftest import strip_log

ACCOUNT = "111111111111"
BUCKET = "shop-shop-dev-staging-tfstate"
KEY_ID = "AKIAPROFILESHOPDEV01"
SECRET = "profile-secret-0123456789abcdefghij"
ROOT_KEY_ID = "AKIAROOTPROFILE00001"
ROOT_SECRET = "root-secret-0123456789abcdefghijklmn"
ROLE_ARN = f"arn:aws:iam::{ACCOUNT}:role/deployer"
MFA_SERIAL = "arn:aws:iam::999999999999:mfa/operator"
MFA_CODE = "654321"
REMOTE = [
    "remote", "config", "-backend=S3", f"-backend-config=bucket={BUCKET}",
    "-backend-config=key=shop-shop-dev-staging.tfstate", "-backend-config=encrypt=true",
]
EXPORTED = ("AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SECURITY_TOKEN", "AWS_SESSION_TOKEN",
            "AWS_DEFAULT_REGION")
NO_DEVICE = "[INFO] No mfa device id is set in the env. Set `MFA_DEVICE_ID` in your environment if you want to use one."


@pytest.fixture
def aws(kavrel, project, tmp_path, aws_endpoint):
    """The project on the profile path, its credentials file, and the endpoint knowing both users."""
    creds = tmp_path / "credentials"
    creds.write_text(
        f"[shop-dev]\naws_access_key_id = {KEY_ID}\naws_secret_access_key = {SECRET}\n"
        f"[default]\naws_access_key_id = {ROOT_KEY_ID}\naws_secret_access_key = {ROOT_SECRET}\n"
    )
    aws_endpoint.add_user(KEY_ID, SECRET, ACCOUNT)
    aws_endpoint.add_user(ROOT_KEY_ID, ROOT_SECRET, "999999999999", user_name="root")
    kavrel.env.update(endpoint_environment(aws_endpoint.url))
    kavrel.env["AWS_SHARED_CREDENTIALS_FILE"] = str(creds)
    kavrel.secrets.update({SECRET, ROOT_SECRET, MFA_CODE})
    kavrel.endpoints.append(aws_endpoint)
    return aws_endpoint


def use_sts(project):
    path = project.parent.parent / "project.yaml"
    path.write_text(path.read_text().replace("use-sts: false", "use-sts: true"))


def lines(r):
    return strip_log(r.stderr).splitlines()


def exported(kavrel):
    text = (kavrel.tf_log.parent / "env.log").read_text().split("----\n")[0]
    return dict(l.split("=", 1) for l in text.splitlines() if l.split("=", 1)[0] in EXPORTED)


def test_sync_creates_bucket_in_region_and_enables_versioning(kavrel, project, aws):
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    assert lines(r) == [
        NO_DEVICE,
        "[INFO] Using aws shared credentials profile: shop-dev",
        "[INFO] Initializing S3 Connection",
        f"[INFO] Versioning was enabled on bucket {BUCKET}.",
        f"[INFO] S3 Bucket {BUCKET} created and versioning enabled.",
        "[INFO] Executing command: terraform " + " ".join(REMOTE),
        "[INFO] Remote State was set up successfully.",
    ]
    assert kavrel.terraform_calls() == [REMOTE]
    assert aws.requests.operations() == ["ListBuckets", "CreateBucket", "GetBucketVersioning", "PutBucketVersioning"]
    create = aws.requests.of("CreateBucket")[0]
    assert create.body.decode() == (
        '<CreateBucketConfiguration xmlns="http://s3.amazonaws.com/doc/2006-03-01/">'
        "<LocationConstraint>eu-west-1</LocationConstraint></CreateBucketConfiguration>"
    )
    put = aws.requests.of("PutBucketVersioning")[0]
    assert put.body.decode() == (
        '<VersioningConfiguration xmlns="http://s3.amazonaws.com/doc/2006-03-01/">'
        "<Status>Enabled</Status></VersioningConfiguration>"
    )
    assert all(rec.signature_ok and rec.access_key_id == KEY_ID and rec.region == "eu-west-1" for rec in aws.requests)
    assert aws.bucket(BUCKET).versioning == "Enabled"
    assert aws.bucket(BUCKET).account_id == ACCOUNT


def test_existing_versioned_bucket_costs_two_requests_on_one_connection(kavrel, project, aws):
    aws.add_bucket(BUCKET, ACCOUNT, versioning="Enabled")
    r = kavrel.run("-s", "-p", "-u", cwd=project)
    assert r.returncode == 0, r.stderr
    assert aws.requests.operations() == ["ListBuckets", "GetBucketVersioning"]
    assert len({rec.connection_id for rec in aws.requests}) == 1
    listing, versioning = aws.requests.all()
    assert (listing.method, listing.path, listing.body) == ("GET", "/", b"")
    assert listing.query == f"max-buckets=1000&prefix={BUCKET}"
    assert (versioning.method, versioning.path, versioning.query) == ("GET", f"/{BUCKET}", "versioning=")
    for rec in (listing, versioning):
        assert rec.header("x-amz-content-sha256") == (
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")
        assert rec.header("x-amz-security-token") is None
    assert lines(r)[3] == f"[INFO] S3 Bucket {BUCKET} created and versioning enabled."
    assert kavrel.terraform_calls() == [REMOTE]  # -s wins over -p; -u does not stop the connection


@pytest.mark.parametrize("flags", [("-p", "-u"), ("-u", "-p")])
def test_plan_with_the_module_flag_plans_on_the_connection(kavrel, project, aws, flags):
    # -p comes before -u in the dispatch, so the run plans; and a plan connects, -u or not.
    env_log = kavrel.tf_log.parent / "env.log"
    r = kavrel.run(*flags, cwd=project, env={"FAKE_TF_ENV_LOG": str(env_log)})
    assert r.returncode == 0, r.stderr
    assert "[INFO] Using aws shared credentials profile" in strip_log(r.stderr)
    assert kavrel.terraform_calls()[-1][0] == "plan"
    assert exported(kavrel)["AWS_ACCESS_KEY_ID"] == KEY_ID


def test_bucket_name_matches_case_sensitively(kavrel, project, aws):
    aws.add_bucket(BUCKET.upper(), ACCOUNT, versioning="Enabled")
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    assert "CreateBucket" in aws.requests.operations()


@pytest.mark.parametrize(
    "prefix_ignored,page_limit,others,listings",
    [
        (True, 1, ["aaa-first"], 2),
        # The bucket comes first of the names it begins: the listing stops there, the later pages
        # unasked.
        (False, 1, ["aaa-first", BUCKET + "-old"], 1),
        (True, None, ["aaa-first", "zzz-last"], 1),
    ],
    ids=["second-page", "prefix-honoured", "one-page"],
)
def test_bucket_list_is_followed_page_by_page(kavrel, project, aws, prefix_ignored, page_limit, others, listings):
    aws.list_prefix_ignored, aws.list_page_limit = prefix_ignored, page_limit
    for name in others:
        aws.add_bucket(name, ACCOUNT)
    aws.add_bucket(BUCKET, ACCOUNT, versioning="Enabled")
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    assert "[ERROR]" not in strip_log(r.stderr)
    assert aws.requests.operations() == ["ListBuckets"] * listings + ["GetBucketVersioning"]
    pages = aws.requests.of("ListBuckets")
    assert pages[0].query == f"max-buckets=1000&prefix={BUCKET}"
    for page in pages[1:]:
        assert page.query.startswith("continuation-token=")
        assert page.query.endswith(f"&max-buckets=1000&prefix={BUCKET}")


def test_creation_whose_answer_was_lost_goes_on_with_the_owned_bucket(kavrel, project, aws):
    # The first CreateBucket makes the bucket but its answer is lost; the retry hears
    # BucketAlreadyOwnedByYou, which means the bucket is there.
    aws.faults.add(Fault.drop("CreateBucket", perform=True))
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    assert "[ERROR]" not in strip_log(r.stderr)
    assert aws.requests.of("CreateBucket")[1].error_code == "BucketAlreadyOwnedByYou"
    assert aws.requests.operations() == [
        "ListBuckets", "CreateBucket", "CreateBucket", "GetBucketVersioning", "PutBucketVersioning"]
    assert aws.bucket(BUCKET).versioning == "Enabled"
    assert kavrel.terraform_calls() == [REMOTE]


def test_suspended_versioning_is_enabled_silently(kavrel, project, aws):
    aws.add_bucket(BUCKET, ACCOUNT, versioning="Suspended")
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    assert aws.requests.operations() == ["ListBuckets", "GetBucketVersioning", "PutBucketVersioning"]
    assert not any("Versioning" in l or "[ERROR]" in l for l in lines(r))
    assert aws.bucket(BUCKET).versioning == "Enabled"


def test_existing_bucket_whose_versioning_fails_still_syncs(kavrel, project, aws):
    aws.add_bucket(BUCKET, ACCOUNT)
    aws.faults.add(Fault.error(403, "AccessDenied", "Access Denied", "PutBucketVersioning"))
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    assert lines(r)[3].startswith(
        f"[ERROR] Failed to enable versioning on S3 bucket {BUCKET}: AccessDenied: Access Denied"
    )
    assert lines(r)[4].startswith("\tstatus code: 403, request id: ")
    assert kavrel.terraform_calls() == [REMOTE]


def test_bucket_of_another_account_ends_the_run_without_retry(kavrel, project, aws):
    aws.add_bucket(BUCKET, "222222222222")
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 1
    text = strip_log(r.stderr)
    assert (
        f"[ERROR] Failed to create bucket with name {BUCKET} with error: BucketAlreadyExists: The requested "
        "bucket name is not available. The bucket namespace is shared by all users of the system. Please "
        "select a different name and try again.\n\tstatus code: 409, request id: "
    ) in text
    assert aws.requests.operations() == ["ListBuckets", "CreateBucket"]
    assert kavrel.terraform_calls() == []


def test_created_bucket_whose_versioning_fails_ends_the_run(kavrel, project, aws):
    aws.faults.add(Fault.error(500, "InternalError", "boom", "GetBucketVersioning"), times=4)
    aws.faults.add(Fault.error(403, "AccessDenied", "Access Denied", "PutBucketVersioning"))
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 1
    log = lines(r)
    assert log[3].startswith("[ERROR] Failed to enabled versioning in the remote state S3 bucket:  InternalError: boom")
    assert log[-3] == f"[ERROR] Failed to enable versioning on S3 bucket {BUCKET}: AccessDenied: Access Denied"
    assert log[-2].startswith("\tstatus code: 403, request id: ")
    assert log[-1] == "[ERROR] Versioning failed to be enabled in remote state S3 bucket."
    assert aws.requests.operations() == ["ListBuckets", "CreateBucket"] + ["GetBucketVersioning"] * 4 + ["PutBucketVersioning"]


def test_wrong_secret_fails_three_attempts(kavrel, project, aws, tmp_path):
    creds = tmp_path / "credentials"
    creds.write_text(creds.read_text().replace(SECRET, "not-the-secret"))
    start = time.monotonic()
    r = kavrel.run("-s", cwd=project)
    waited = time.monotonic() - start
    assert r.returncode == 1
    text = strip_log(r.stderr)
    failure = (
        "[ERROR] Failed to check if bucket exists:  SignatureDoesNotMatch: The request signature we calculated "
        "does not match the signature you provided. Check your key and signing method.\n\tstatus code: 403, "
        "request id: "
    )
    assert text.count(failure) == 3
    assert text.count(f"[WARN] S3 Bucket {BUCKET} failed to be created. Retrying.\n") == 3
    assert text.endswith("[ERROR] S3 Bucket failed to be created after 3 retries. Aborting.\n")
    assert aws.requests.operations() == ["ListBuckets"] * 3
    assert waited >= 6
    assert kavrel.terraform_calls() == []
    assert b"not-the-secret" not in r.stderr


def test_second_attempt_succeeds_after_one_warning(kavrel, project, aws):
    aws.faults.add(Fault.error(403, "AccessDenied", "Access Denied", "ListBuckets"))
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    log = lines(r)
    assert sum("[WARN]" in l for l in log) == 1
    assert f"[INFO] S3 Bucket {BUCKET} created and versioning enabled." in log


def test_role_path_with_mfa_exports_temporary_credentials(kavrel, project, aws):
    use_sts(project)
    aws.add_role(ROLE_ARN, MFA_SERIAL, MFA_CODE)
    r = kavrel.run("-s", cwd=project, env={"MFA_DEVICE_ID": MFA_SERIAL, "MFA_TOKEN": MFA_CODE,
                                            "FAKE_TF_ENV_LOG": str(kavrel.tf_log.parent / "env.log"),
                                            "AWS_SESSION_TOKEN": "caller-token"})
    assert r.returncode == 0, r.stderr
    assert lines(r)[:4] == [
        f"[INFO] MFA device with id: {MFA_SERIAL} was detected in the environment. Using it.",
        "[INFO] Using aws shared credentials profile: default",
        "[INFO] Initializing STS Connection",
        "[INFO] Initializing S3 Connection",
    ]
    assume = aws.requests.of("AssumeRole")[0]
    assert assume.access_key_id == ROOT_KEY_ID and assume.signature_ok
    assert assume.params == {
        "Action": "AssumeRole", "DurationSeconds": "3600", "RoleArn": ROLE_ARN,
        "RoleSessionName": f"{ACCOUNT}-deployer", "SerialNumber": MFA_SERIAL, "TokenCode": MFA_CODE,
        "Version": "2011-06-15",
    }
    issued = aws.issued[0]
    kavrel.secrets.update({issued.access_key_id, issued.secret_access_key, issued.session_token})
    assert {rec.access_key_id for rec in aws.requests if rec.service == "s3"} == {issued.access_key_id}
    assert exported(kavrel) == {
        "AWS_ACCESS_KEY_ID": issued.access_key_id, "AWS_SECRET_ACCESS_KEY": issued.secret_access_key,
        "AWS_SECURITY_TOKEN": issued.session_token, "AWS_SESSION_TOKEN": issued.session_token,
        "AWS_DEFAULT_REGION": "eu-west-1",
    }


def test_role_path_without_mfa(kavrel, project, aws):
    use_sts(project)
    aws.add_role(ROLE_ARN)
    r = kavrel.run("-o", cwd=project, env={"MFA_TOKEN": "123456"})
    assert r.returncode == 0, r.stderr
    params = aws.requests.of("AssumeRole")[0].params
    assert "SerialNumber" not in params and "TokenCode" not in params
    kavrel.secrets.update(
        {c.secret_access_key for c in aws.issued} | {c.session_token for c in aws.issued}
    )
    assert kavrel.terraform_calls() == [REMOTE, ["output"]]


@pytest.mark.parametrize(
    "project_edit,env,message",
    [
        (None, {"MFA_DEVICE_ID": MFA_SERIAL, "MFA_TOKEN": "12345"},
         "Unable to assume role: InvalidParameter: 1 validation error(s) found.\n"
         "- minimum field size of 6, AssumeRoleInput.TokenCode.\n"),
        (None, {"MFA_DEVICE_ID": "short", "MFA_TOKEN": "1"},
         "Unable to assume role: InvalidParameter: 2 validation error(s) found.\n"
         "- minimum field size of 9, AssumeRoleInput.SerialNumber.\n"
         "- minimum field size of 6, AssumeRoleInput.TokenCode.\n"),
        ("nothing", {},
         "Unable to assume role: InvalidParameter: 2 validation error(s) found.\n"
         "- minimum field size of 20, AssumeRoleInput.RoleArn.\n"
         "- minimum field size of 2, AssumeRoleInput.RoleSessionName.\n"),
        ("root-missing", {},
         "Unable to assume role: SharedCredsLoad: failed to get profile\n"
         "caused by: error when getting section: section 'nobody' not exists\n"),
    ],
)
def test_assume_role_failures_send_nothing(kavrel, project, aws, project_edit, env, message):
    use_sts(project)
    if project_edit == "nothing":
        path = project.parent.parent / "project.yaml"
        path.write_text("project: shop\nregion: eu-west-1\nuse-sts: true\n")
    if project_edit == "root-missing":
        (kavrel.home / ".kavrel.yaml").write_text(
            "levels: 2\ntf_modules_dir: modules\nproject_config_file: project.yaml\nroot_profile: nobody\n")
    r = kavrel.run("-p", cwd=project, env=env)
    assert r.returncode == 1
    assert strip_log(r.stderr).endswith("[INFO] Initializing STS Connection\n" + message)
    assert len(aws.requests) == 0
    assert kavrel.terraform_calls() == []


def test_refused_role_shows_the_answer(kavrel, project, aws):
    use_sts(project)  # the role is not known to the endpoint
    r = kavrel.run("-a", cwd=project)
    assert r.returncode == 1
    text = strip_log(r.stderr)
    assert (
        "Unable to assume role: AccessDenied: User: arn:aws:iam::999999999999:user/root is not authorized to "
        f"perform: sts:AssumeRole on resource: {ROLE_ARN}\n\tstatus code: 403, request id: "
    ) in text
    assert kavrel.terraform_calls() == []


@pytest.mark.parametrize(
    "body",
    [
        b"<ErrorResponse><Error><Code>InvalidClientTokenId</Code><Message>The security token included in "
        b"the request is invalid.</Message></Error><RequestId>shape-id</RequestId></ErrorResponse>",
        b"<ErrorResponse><Errors><Error><Code>InvalidClientTokenId</Code><Message>The security token included"
        b" in the request is invalid.</Message></Error></Errors><RequestId>shape-id</RequestId></ErrorResponse>",
    ],
    ids=["Error", "Errors-Error"],
)
def test_sts_error_shapes(kavrel, project, aws, body):
    use_sts(project)
    aws.faults.add(Fault.raw(403, body, "AssumeRole"))
    r = kavrel.run("-a", cwd=project)
    assert r.returncode == 1
    assert strip_log(r.stderr).endswith(
        "Unable to assume role: InvalidClientTokenId: The security token included in the request is invalid."
        "\n\tstatus code: 403, request id: shape-id\n")


def test_answer_without_session_token(kavrel, project, aws):
    use_sts(project)
    aws.add_role(ROLE_ARN)
    aws.faults.add(Fault.missing_credential("SessionToken"))
    r = kavrel.run("-a", cwd=project)
    assert r.returncode == 1
    assert lines(r)[-1] == "Unable to assume role: MissingCredentials: the AssumeRole answer lacks SessionToken"
    assert kavrel.terraform_calls() == []


@pytest.mark.parametrize("with_token", [True, False])
def test_profile_path_exports_the_profile_session_token(kavrel, project, aws, tmp_path, with_token):
    user = aws.new_user(ACCOUNT, with_session_token=with_token)
    (tmp_path / "credentials").write_text(credentials_file_text("shop-dev", user))
    kavrel.secrets.update({user.secret_access_key} | ({user.session_token} if with_token else set()))
    env_log = kavrel.tf_log.parent / "env.log"
    r = kavrel.run("-s", cwd=project, env={"FAKE_TF_ENV_LOG": str(env_log),
                                            "AWS_SESSION_TOKEN": "caller-token",
                                            "AWS_SECURITY_TOKEN": "caller-token"})
    assert r.returncode == 0, r.stderr
    assert {rec.access_key_id for rec in aws.requests} == {user.access_key_id}
    expected = {"AWS_ACCESS_KEY_ID": user.access_key_id, "AWS_SECRET_ACCESS_KEY": user.secret_access_key,
                "AWS_DEFAULT_REGION": "eu-west-1"}
    if with_token:
        expected |= {"AWS_SECURITY_TOKEN": user.session_token, "AWS_SESSION_TOKEN": user.session_token}
    assert exported(kavrel) == expected
