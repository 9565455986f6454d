"""The local RADOS Gateway itself speaks the S3 and STS that Kavrel's interoperability tests rely on."""
import uuid

import botocore.exceptions
import pytest

import rgw as rgw_gateway


def new_bucket_name(prefix):
    return f"{prefix}-{uuid.uuid4().hex[:12]}"


def refusal_code(call, **kwargs):
    with pytest.raises(botocore.exceptions.ClientError) as refused:
        call(**kwargs)
    return rgw_gateway.error_code(refused.value)


def test_bucket_in_region_with_versioning(rgw):
    s3 = rgw_gateway.s3_client(rgw)
    bucket = new_bucket_name("smoke")
    s3.create_bucket(Bucket=bucket, CreateBucketConfiguration={"LocationConstraint": rgw.region})

    assert bucket in [b["Name"] for b in s3.list_buckets()["Buckets"]]
    assert "Status" not in s3.get_bucket_versioning(Bucket=bucket)
    for status in ("Enabled", "Suspended"):
        s3.put_bucket_versioning(Bucket=bucket, VersioningConfiguration={"Status": status})
        assert s3.get_bucket_versioning(Bucket=bucket)["Status"] == status


def test_location_constraint_of_another_region_is_refused(rgw):
    s3 = rgw_gateway.s3_client(rgw)
    other_region = "ap-south-1" if rgw.region != "ap-south-1" else "eu-west-1"
    code = refusal_code(
        s3.create_bucket,
        Bucket=new_bucket_name("elsewhere"),
        CreateBucketConfiguration={"LocationConstraint": other_region},
    )
    assert code == "InvalidLocationConstraint"


def test_wrong_secret_or_unknown_key_is_refused(rgw):
    wrong_secret = rgw_gateway.s3_client(rgw, secret_key=rgw.user.secret_key[::-1])
    assert refusal_code(wrong_secret.list_buckets) == "SignatureDoesNotMatch"
    unknown = rgw_gateway.s3_client(rgw, rgw_gateway.Account("nobody", "A" * 20, rgw.user.secret_key))
    assert refusal_code(unknown.list_buckets) == "InvalidAccessKeyId"


def test_bucket_of_another_account(rgw):
    bucket = new_bucket_name("theirs")
    theirs = rgw_gateway.s3_client(rgw, rgw.other)
    theirs.create_bucket(Bucket=bucket, CreateBucketConfiguration={"LocationConstraint": rgw.region})

    mine = rgw_gateway.s3_client(rgw)
    assert bucket not in [b["Name"] for b in mine.list_buckets()["Buckets"]]
    assert refusal_code(mine.get_bucket_versioning, Bucket=bucket) == "AccessDenied"
    code = refusal_code(
        mine.create_bucket, Bucket=bucket, CreateBucketConfiguration={"LocationConstraint": rgw.region}
    )
    assert code == "BucketAlreadyExists"


@pytest.mark.parametrize("role_arn_field", ["role_arn", "role_arn_no_account"])
def test_assumed_role_credentials_work_on_the_sts_gateway(rgw, role_arn_field):
    sts = rgw_gateway.client("sts", rgw.sts_endpoint, rgw.region, rgw.user.access_key, rgw.user.secret_key)
    role_arn = getattr(rgw, role_arn_field)
    session_name = f"{rgw.account_id}-{rgw.role_name}"
    answer = sts.assume_role(RoleArn=role_arn, RoleSessionName=session_name, DurationSeconds=3600)
    credentials = answer["Credentials"]
    s3 = rgw_gateway.client(
        "s3",
        rgw.sts_endpoint,
        rgw.region,
        credentials["AccessKeyId"],
        credentials["SecretAccessKey"],
        credentials["SessionToken"],
    )
    bucket = new_bucket_name("role")
    s3.create_bucket(Bucket=bucket, CreateBucketConfiguration={"LocationConstraint": rgw.region})
    assert bucket in [b["Name"] for b in s3.list_buckets()["Buckets"]]
