"""The local AWS endpoint checked once against boto3, so that it speaks what AWS speaks."""
import boto3
import botocore.exceptions
import pytest
from botocore.config import Config
from botocore.parsers import ResponseParserError

from aws_endpoint import Fault
from aws_fixtures import EndpointProcess, aws_endpoint  # noqa: F401 - the fixture

REGION = "eu-west-1"
ACCOUNT = "111111111111"
OTHER_ACCOUNT = "999999999999"
ROLE_ARN = f"arn:aws:iam::{ACCOUNT}:role/deployer"
MFA_SERIAL = f"arn:aws:iam::{ACCOUNT}:mfa/operator"


@pytest.fixture(autouse=True)
def isolated_aws_settings(monkeypatch, tmp_path):
    """Keeps the user's AWS files and variables away from boto3."""
    for name in ("AWS_PROFILE", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("AWS_CONFIG_FILE", str(tmp_path / "no-config"))
    monkeypatch.setenv("AWS_SHARED_CREDENTIALS_FILE", str(tmp_path / "no-credentials"))
    monkeypatch.setenv("AWS_EC2_METADATA_DISABLED", "true")


def client(endpoint_url, service, key_id, secret, token=None, region=REGION, attempts=1):
    config = Config(s3={"addressing_style": "path"}, retries={"max_attempts": attempts, "mode": "standard"})
    return boto3.session.Session().client(
        service,
        endpoint_url=endpoint_url,
        region_name=region,
        aws_access_key_id=key_id,
        aws_secret_access_key=secret,
        aws_session_token=token,
        config=config,
    )


def user_client(endpoint, service, **kwargs):
    user = endpoint.new_user(ACCOUNT)
    return client(endpoint.url, service, user.access_key_id, user.secret_access_key, **kwargs)


def error_of(call):
    with pytest.raises(botocore.exceptions.ClientError) as caught:
        call()
    response = caught.value.response
    error = response["Error"]
    return response["ResponseMetadata"]["HTTPStatusCode"], error["Code"], error["Message"]


@pytest.mark.parametrize("with_mfa", [False, True])
def test_assumed_role_drives_the_bucket_operations(aws_endpoint, with_mfa):
    mfa = {"SerialNumber": MFA_SERIAL, "TokenCode": "123456"} if with_mfa else {}
    if with_mfa:
        aws_endpoint.add_role(ROLE_ARN, mfa_serial=MFA_SERIAL, mfa_code="123456")
    else:
        aws_endpoint.add_role(ROLE_ARN)
    sts = user_client(aws_endpoint, "sts")

    answer = sts.assume_role(RoleArn=ROLE_ARN, RoleSessionName=f"{ACCOUNT}-deployer", DurationSeconds=3600, **mfa)

    credentials = answer["Credentials"]
    issued = aws_endpoint.issued[-1]
    assert credentials["AccessKeyId"] == issued.access_key_id and issued.access_key_id.startswith("ASIA")
    assert credentials["SecretAccessKey"] == issued.secret_access_key
    assert credentials["SessionToken"] == issued.session_token
    assert answer["AssumedRoleUser"]["Arn"] == f"arn:aws:sts::{ACCOUNT}:assumed-role/deployer/{ACCOUNT}-deployer"
    assert answer["ResponseMetadata"]["RequestId"]

    s3 = client(
        aws_endpoint.url, "s3", credentials["AccessKeyId"], credentials["SecretAccessKey"], credentials["SessionToken"]
    )
    assert s3.list_buckets()["Buckets"] == []
    s3.create_bucket(Bucket="shop-state", CreateBucketConfiguration={"LocationConstraint": REGION})
    assert [b["Name"] for b in s3.list_buckets()["Buckets"]] == ["shop-state"]
    assert "Status" not in s3.get_bucket_versioning(Bucket="shop-state")
    s3.put_bucket_versioning(Bucket="shop-state", VersioningConfiguration={"Status": "Enabled"})
    assert s3.get_bucket_versioning(Bucket="shop-state")["Status"] == "Enabled"

    records = aws_endpoint.requests.all()
    assert [r.operation for r in records] == [
        "AssumeRole",
        "ListBuckets",
        "CreateBucket",
        "ListBuckets",
        "GetBucketVersioning",
        "PutBucketVersioning",
        "GetBucketVersioning",
    ]
    assert all(r.signature_ok and r.status == 200 for r in records)
    assert ("TokenCode" in records[0].params) == with_mfa
    s3_records = records[1:]
    assert {r.access_key_id for r in s3_records} == {issued.access_key_id}
    assert {r.region for r in s3_records} == {REGION}
    assert len({r.connection_id for r in s3_records}) == 1, "keep-alive keeps one connection"
    assert aws_endpoint.bucket("shop-state").account_id == ACCOUNT


def test_mfa_session_assumes_a_role_that_asks_for_mfa(aws_endpoint):
    """GetSessionToken with the user's device, then AssumeRole and GetCallerIdentity signed with it."""
    aws_endpoint.add_role(ROLE_ARN, mfa_serial=MFA_SERIAL, mfa_code="123456")
    user = aws_endpoint.new_user(OTHER_ACCOUNT, user_name="operator")
    aws_endpoint.add_mfa_device(user.access_key_id, MFA_SERIAL, "123456")
    sts = client(aws_endpoint.url, "sts", user.access_key_id, user.secret_access_key)
    assert sts.get_caller_identity()["Arn"] == f"arn:aws:iam::{OTHER_ACCOUNT}:user/operator"
    wrong = {"SerialNumber": MFA_SERIAL, "TokenCode": "000000"}
    assert error_of(lambda: sts.get_session_token(DurationSeconds=7200, **wrong))[1] == "AccessDenied"
    assert error_of(lambda: sts.get_session_token(DurationSeconds=129601, SerialNumber=MFA_SERIAL, TokenCode="123456"))[
        1
    ] == "ValidationError"

    answer = sts.get_session_token(DurationSeconds=7200, SerialNumber=MFA_SERIAL, TokenCode="123456")
    session = answer["Credentials"]
    assert session["AccessKeyId"].startswith("ASIA") and session["Expiration"]
    with_session = client(
        aws_endpoint.url, "sts", session["AccessKeyId"], session["SecretAccessKey"], session["SessionToken"]
    )
    identity = with_session.get_caller_identity()
    assert (identity["Account"], identity["Arn"]) == (OTHER_ACCOUNT, f"arn:aws:iam::{OTHER_ACCOUNT}:user/operator")
    assert error_of(lambda: with_session.get_session_token())[2] == "Cannot call GetSessionToken with session credentials"
    role = with_session.assume_role(RoleArn=ROLE_ARN, RoleSessionName="s-deployer")
    assert role["AssumedRoleUser"]["Arn"] == f"arn:aws:sts::{ACCOUNT}:assumed-role/deployer/s-deployer"
    # Without the device, a role that asks for MFA refuses plain keys.
    assert error_of(lambda: sts.assume_role(RoleArn=ROLE_ARN, RoleSessionName="s-deployer"))[1] == "AccessDenied"
    records = aws_endpoint.requests.all()
    assert all(r.signature_ok for r in records)
    assert [r.status for r in records] == [200, 403, 400, 200, 200, 403, 200, 403]


def wrong_secret(endpoint, service):
    user = endpoint.new_user(ACCOUNT)
    return client(endpoint.url, service, user.access_key_id, user.secret_access_key[::-1])


def unknown_key(endpoint, service):
    return client(endpoint.url, service, "AKIAUNKNOWNUNKNOWN00", "not-a-known-secret")


def wrong_token(endpoint, service):
    user = endpoint.new_user(ACCOUNT, with_session_token=True)
    return client(endpoint.url, service, user.access_key_id, user.secret_access_key, "not-the-token")


def assume(mfa_code=None, role_arn=ROLE_ARN):
    mfa = {} if mfa_code is None else {"SerialNumber": MFA_SERIAL, "TokenCode": mfa_code}
    return lambda sts: sts.assume_role(RoleArn=role_arn, RoleSessionName="s-deployer", **mfa)


def list_buckets(s3):
    return s3.list_buckets()


def create(bucket, constraint=REGION):
    configuration = {} if constraint is None else {"CreateBucketConfiguration": {"LocationConstraint": constraint}}
    return lambda s3: s3.create_bucket(Bucket=bucket, **configuration)


def get_versioning(bucket):
    return lambda s3: s3.get_bucket_versioning(Bucket=bucket)


NOT_AUTHORIZED = "User: arn:aws:iam::{0}:user/test is not authorized to perform: sts:AssumeRole on resource: {1}"
NOBODY_ARN = f"arn:aws:iam::{ACCOUNT}:role/nobody"
STS_BAD_TOKEN = "The security token included in the request is invalid."
REFUSALS = [
    pytest.param(
        "sts",
        wrong_secret,
        assume(),
        (
            403,
            "SignatureDoesNotMatch",
            "The request signature we calculated does not match the signature you provided. Check your AWS "
            "Secret Access Key and signing method. Consult the service documentation for details.",
        ),
        id="sts-wrong-secret",
    ),
    pytest.param(
        "s3",
        wrong_secret,
        list_buckets,
        (
            403,
            "SignatureDoesNotMatch",
            "The request signature we calculated does not match the signature you provided. "
            "Check your key and signing method.",
        ),
        id="s3-wrong-secret",
    ),
    pytest.param("sts", unknown_key, assume(), (403, "InvalidClientTokenId", STS_BAD_TOKEN), id="sts-unknown-key"),
    pytest.param(
        "s3",
        unknown_key,
        list_buckets,
        (403, "InvalidAccessKeyId", "The AWS Access Key Id you provided does not exist in our records."),
        id="s3-unknown-key",
    ),
    pytest.param("sts", wrong_token, assume(), (403, "InvalidClientTokenId", STS_BAD_TOKEN), id="sts-wrong-token"),
    pytest.param(
        "s3",
        wrong_token,
        list_buckets,
        (400, "InvalidToken", "The provided token is malformed or otherwise invalid."),
        id="s3-wrong-token",
    ),
    pytest.param(
        "sts",
        user_client,
        assume("654321"),
        (403, "AccessDenied", "MultiFactorAuthentication failed with invalid MFA one time pass code."),
        id="wrong-mfa-code",
    ),
    pytest.param(
        "sts",
        user_client,
        assume(role_arn=NOBODY_ARN),
        (403, "AccessDenied", NOT_AUTHORIZED.format(ACCOUNT, NOBODY_ARN)),
        id="unknown-role",
    ),
    pytest.param(
        "s3",
        user_client,
        create("taken"),
        (
            409,
            "BucketAlreadyExists",
            "The requested bucket name is not available. The bucket namespace is shared by all users of the "
            "system. Please select a different name and try again.",
        ),
        id="foreign-bucket",
    ),
    pytest.param(
        "s3",
        user_client,
        create("mine"),
        (
            409,
            "BucketAlreadyOwnedByYou",
            "Your previous request to create the named bucket succeeded and you already own it.",
        ),
        id="own-bucket",
    ),
    pytest.param(
        "s3",
        user_client,
        create("fresh", constraint=None),
        (
            400,
            "IllegalLocationConstraintException",
            "The unspecified location constraint is incompatible for the region specific endpoint this request was "
            "sent to.",
        ),
        id="no-location-constraint",
    ),
    pytest.param(
        "s3",
        user_client,
        create("fresh", constraint="us-west-2"),
        (
            400,
            "IllegalLocationConstraintException",
            "The us-west-2 location constraint is incompatible for the region specific endpoint this request was "
            "sent to.",
        ),
        id="other-location-constraint",
    ),
    pytest.param(
        "s3",
        user_client,
        create("Bad_Name"),
        (400, "InvalidBucketName", "The specified bucket is not valid."),
        id="invalid-name",
    ),
    pytest.param(
        "s3",
        user_client,
        get_versioning("absent"),
        (404, "NoSuchBucket", "The specified bucket does not exist"),
        id="no-such-bucket",
    ),
    pytest.param(
        "s3", user_client, get_versioning("taken"), (403, "AccessDenied", "Access Denied"), id="foreign-versioning"
    ),
]


@pytest.mark.parametrize("service,make_client,call,expected", REFUSALS)
def test_refusals_reach_boto3_as_aws_errors(aws_endpoint, service, make_client, call, expected):
    aws_endpoint.add_role(ROLE_ARN, mfa_serial=MFA_SERIAL, mfa_code="123456")
    aws_endpoint.add_bucket("taken", OTHER_ACCOUNT)
    aws_endpoint.add_bucket("mine", ACCOUNT, versioning="Suspended")

    assert error_of(lambda: call(make_client(aws_endpoint, service))) == expected
    assert len(aws_endpoint.requests) == 1


@pytest.mark.parametrize(
    "fault",
    [Fault.internal_error("ListBuckets"), Fault.slow_down("ListBuckets", retry_after=0), Fault.drop("ListBuckets")],
    ids=["internal-error", "slow-down", "dropped-connection"],
)
def test_scripted_failure_is_retried_by_boto3(aws_endpoint, fault):
    aws_endpoint.add_bucket("shop-state", ACCOUNT)
    aws_endpoint.faults.add(fault)
    s3 = user_client(aws_endpoint, "s3", attempts=2)

    assert [b["Name"] for b in s3.list_buckets()["Buckets"]] == ["shop-state"]

    records = aws_endpoint.requests.all()
    assert [(r.operation, r.fault) for r in records] == [("ListBuckets", fault.kind), ("ListBuckets", None)]
    assert records[1].status == 200 and all(r.signature_ok for r in records)
    assert aws_endpoint.faults.pending() == []


def test_broken_answers_reach_boto3(aws_endpoint):
    aws_endpoint.add_role(ROLE_ARN)
    sts = user_client(aws_endpoint, "sts")
    s3 = user_client(aws_endpoint, "s3")

    aws_endpoint.faults.add(Fault.missing_credential("SessionToken"))
    assert "SessionToken" not in assume()(sts)["Credentials"]

    aws_endpoint.faults.add(Fault.raw(200, b"<ListAllMyBucketsResult><Buckets>", "ListBuckets"))
    with pytest.raises(ResponseParserError):
        s3.list_buckets()

    aws_endpoint.faults.add(Fault.truncate("ListBuckets"))
    with pytest.raises(ResponseParserError):  # urllib3 does not check the length; the XML is cut short
        s3.list_buckets()

    assert [r.fault for r in aws_endpoint.requests] == ["missing_credential", "raw", "truncate"]


def test_command_form_serves_and_logs_until_terminated(tmp_path):
    key_id, secret = "AKIA" + "CMD" * 5 + "X", "command-form-secret"
    accounts = {"users": [{"access_key_id": key_id, "secret_access_key": secret, "account_id": ACCOUNT}]}
    with EndpointProcess(tmp_path, accounts) as process:
        s3 = client(process.url, "s3", key_id, secret)
        s3.create_bucket(Bucket="shop-state", CreateBucketConfiguration={"LocationConstraint": REGION})
        logged = process.requests()
        assert process.stop() == 0

    assert [(r["operation"], r["status"], r["signature_ok"]) for r in logged] == [("CreateBucket", 200, True)]
    authorization = dict(logged[0]["headers"])["Authorization"]
    assert authorization.endswith("Signature=<redacted>")
    assert '"name": "shop-state"' in process.state_file.read_text()
