"""Profiles that only the AWS config file holds: SSO of both forms, credential_process, role chains
through source_profile, and how the credentials file keeps precedence over them."""
import hashlib
import json
import textwrap
from datetime import datetime, timedelta, timezone

import pytest

from aws_fixtures import endpoint_environment
from conftest import strip_log
from keyring_keys import KeptKeys, keyring_problem

ACCOUNT = "111111111111"
ROOT_ACCOUNT = "999999999999"
KEY_ID = "AKIACONFIGBASE000001"
SECRET = "config-base-secret-0123456789abcdefghij"
SSO_TOKEN = "sso-access-token-0123456789abcdefghijklmnop"
START_URL = "https://corp.awsapps.com/start"
PROJECT_ROLE = f"arn:aws:iam::{ACCOUNT}:role/deployer"
EXPORTED = ("AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SECURITY_TOKEN", "AWS_SESSION_TOKEN",
            "AWS_DEFAULT_REGION")
TODAYS_ERROR = (
    "[ERROR] Failed to get aws credentials for profile: shop-dev with error: SharedCredsLoad: failed to "
    "get profile\ncaused by: error when getting section: section 'shop-dev' not exists"
)


def iso(delta):
    return (datetime.now(timezone.utc) + delta).strftime("%Y-%m-%dT%H:%M:%SZ")


@pytest.fixture
def files(kavrel, project, tmp_path, aws_endpoint):
    """Writes the config and credentials files; the endpoint knows the static base user."""
    aws_endpoint.add_user(KEY_ID, SECRET, ROOT_ACCOUNT, user_name="base")
    kavrel.env.update(endpoint_environment(aws_endpoint.url))
    kavrel.env["AWS_CONFIG_FILE"] = str(tmp_path / "config")
    kavrel.env["AWS_SHARED_CREDENTIALS_FILE"] = str(tmp_path / "credentials")
    kavrel.env["FAKE_TF_ENV_LOG"] = str(tmp_path / "env.log")
    kavrel.secrets.update({SECRET, SSO_TOKEN})
    kavrel.endpoints.append(aws_endpoint)

    class Files:
        endpoint = aws_endpoint

        def config(self, text):
            (tmp_path / "config").write_text(textwrap.dedent(text))

        def credentials(self, text):
            (tmp_path / "credentials").write_text(textwrap.dedent(text))

        def sso_cache(self, key, token=SSO_TOKEN, expires=timedelta(hours=1), raw=None):
            cache = kavrel.home / ".aws" / "sso" / "cache"
            cache.mkdir(parents=True, exist_ok=True)
            body = raw if raw is not None else json.dumps(
                {"startUrl": START_URL, "region": "us-east-2", "accessToken": token, "expiresAt": iso(expires)})
            (cache / (hashlib.sha1(key.encode()).hexdigest() + ".json")).write_text(body)

        def exported(self):
            text = (tmp_path / "env.log").read_text().split("----\n")[0]
            return dict(l.split("=", 1) for l in text.splitlines() if l.split("=", 1)[0] in EXPORTED)

    return Files()


def use_sts(project):
    path = project.parent.parent / "project.yaml"
    path.write_text(path.read_text().replace("use-sts: false", "use-sts: true"))


def lines(r):
    return strip_log(r.stderr).splitlines()


def issued_secrets(kavrel, endpoint):
    for c in endpoint.issued:
        kavrel.secrets.update({c.secret_access_key, c.session_token})


SSO_FORMS = {
    "sso-session": (
        """\
        [profile shop-dev]
        sso_session = corp
        sso_account_id = 111111111111
        sso_role_name = Deployer
        region = ap-south-1
        [sso-session corp]
        sso_start_url = https://corp.awsapps.com/start
        sso_region = us-east-2
        """,
        "corp",
        "sso-session corp, account 111111111111, role Deployer",
    ),
    "legacy": (
        """\
        [profile shop-dev]
        sso_start_url = https://corp.awsapps.com/start
        sso_region = us-east-2
        sso_account_id = 111111111111
        sso_role_name = Deployer
        """,
        START_URL,
        "sso_start_url https://corp.awsapps.com/start, account 111111111111, role Deployer",
    ),
}


@pytest.mark.parametrize("form", SSO_FORMS)
def test_sso_profile_on_the_profile_path(kavrel, project, files, form, tmp_path):
    config, cache_key, source = SSO_FORMS[form]
    files.config(config)
    files.sso_cache(cache_key)
    files.endpoint.add_sso_grant(SSO_TOKEN, ACCOUNT, "Deployer")
    env = {}
    if form == "legacy":  # the SSO variable wins over the general one
        env = {"AWS_ENDPOINT_URL": "http://127.0.0.1:9", "AWS_ENDPOINT_URL_SSO": files.endpoint.url}
    r = kavrel.run("-s", cwd=project, env=env)
    issued_secrets(kavrel, files.endpoint)
    assert r.returncode == 0, r.stderr
    assert lines(r)[1:4] == [
        "[INFO] Using aws shared credentials profile: shop-dev",
        f"[INFO] Credentials of profile shop-dev from the config file {tmp_path}/config: {source}",
        "[INFO] Initializing S3 Connection",
    ]
    portal = files.endpoint.requests.of("GetRoleCredentials")
    assert len(portal) == 1
    assert (portal[0].method, portal[0].path) == ("GET", "/federation/credentials")
    assert portal[0].query == f"account_id={ACCOUNT}&role_name=Deployer"
    assert portal[0].header("x-amz-sso_bearer_token") == SSO_TOKEN
    assert portal[0].header("authorization") is None
    issued = files.endpoint.issued[0]
    assert files.exported() == {
        "AWS_ACCESS_KEY_ID": issued.access_key_id, "AWS_SECRET_ACCESS_KEY": issued.secret_access_key,
        "AWS_SECURITY_TOKEN": issued.session_token, "AWS_SESSION_TOKEN": issued.session_token,
        "AWS_DEFAULT_REGION": "eu-west-1",
    }
    s3 = [rec for rec in files.endpoint.requests if rec.service == "s3"]
    assert s3 and all(rec.access_key_id == issued.access_key_id and rec.region == "eu-west-1" for rec in s3)


@pytest.mark.parametrize("form", SSO_FORMS)
def test_sso_root_profile_signs_the_project_role(kavrel, project, files, form):
    config, cache_key, _ = SSO_FORMS[form]
    files.config(config.replace("[profile shop-dev]", "[default]"))
    files.sso_cache(cache_key)
    files.endpoint.add_sso_grant(SSO_TOKEN, ACCOUNT, "Deployer")
    files.endpoint.add_role(PROJECT_ROLE)
    use_sts(project)
    r = kavrel.run("-o", cwd=project)
    issued_secrets(kavrel, files.endpoint)
    assert r.returncode == 0, r.stderr
    assert files.endpoint.requests.operations()[:2] == ["GetRoleCredentials", "AssumeRole"]
    sso_creds, role_creds = files.endpoint.issued
    assume = files.endpoint.requests.of("AssumeRole")[0]
    assert assume.access_key_id == sso_creds.access_key_id and assume.signature_ok
    assert assume.region == "eu-west-1"
    assert files.exported()["AWS_ACCESS_KEY_ID"] == role_creds.access_key_id


ERROR = "[ERROR] Failed to get aws credentials for profile: shop-dev with error: "


def failure(r):
    """The error of a run stopped by a config profile, with everything the run did checked."""
    assert r.returncode == 1
    text = strip_log(r.stderr)
    assert text.count(ERROR) == 1 and text.endswith("\n")
    return text[text.index(ERROR) + len(ERROR):-1]


@pytest.mark.parametrize(
    "setup,fragments",
    [
        ("expired", ["the SSO token expired at ", "; run aws sso login --sso-session corp"]),
        ("missing", ["no SSO token is cached in {cache}; run aws sso login --sso-session corp"]),
        ("not-json", ["the token cache {cache} is not a JSON object (invalid character at offset 0)"]),
        ("refused", ["GetRoleCredentials: UnauthorizedException: Session token not found or invalid\n"
                     "\tstatus code: 401, request id: ", "\nrun aws sso login --sso-session corp"]),
        ("no-session", ["profile shop-dev: sso_session corp has no [sso-session corp] section in {config}"]),
    ],
)
def test_sso_failures_say_what_to_do(kavrel, project, files, tmp_path, setup, fragments):
    config = SSO_FORMS["sso-session"][0]
    if setup == "no-session":
        config = config.split("[sso-session")[0]
    files.config(config)
    expires = timedelta(hours=-1) if setup == "expired" else timedelta(hours=1)
    if setup != "missing":
        files.sso_cache("corp", expires=expires, raw="<html>" if setup == "not-json" else None)
    if setup != "refused":
        files.endpoint.add_sso_grant(SSO_TOKEN, ACCOUNT, "Deployer")
    r = kavrel.run("-s", cwd=project)
    error = failure(r)
    cache = kavrel.home / ".aws" / "sso" / "cache" / (hashlib.sha1(b"corp").hexdigest() + ".json")
    for fragment in fragments:
        assert fragment.format(cache=cache, config=tmp_path / "config") in error
    operations = files.endpoint.requests.operations()
    assert operations == (["GetRoleCredentials"] if setup == "refused" else [])
    assert kavrel.terraform_calls() == []


def helper(tmp_path, output, status=0, stderr="helper: touch your key", sleep=0):
    """A credential helper script printing `output`; returns the config line that runs it."""
    script = tmp_path / "helper.sh"
    script.write_text(
        "#!/bin/sh\n"
        f"echo '{stderr}' >&2\n"
        f"sleep {sleep}\n"
        f"cat <<'OUT'\n{output}\nOUT\n"
        f"exit {status}\n"
    )
    script.chmod(0o755)
    return f"credential_process = {script} --profile shop\n"


def process_output(**overrides):
    data = {"Version": 1, "AccessKeyId": KEY_ID, "SecretAccessKey": SECRET}
    data.update(overrides)
    return json.dumps({k: v for k, v in data.items() if v is not None})


def test_credential_process_on_the_profile_path(kavrel, project, files, tmp_path):
    token = "process-session-token-0123456789"
    files.endpoint.add_user(KEY_ID, SECRET, ACCOUNT, session_token=token, user_name="helper")
    kavrel.secrets.add(token)
    files.config("[profile shop-dev]\n" + helper(
        tmp_path, process_output(SessionToken=token, Expiration=iso(timedelta(hours=1)))))
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    assert "helper: touch your key\n" in strip_log(r.stderr)
    assert f"[INFO] Credentials of profile shop-dev from the config file {tmp_path}/config: credential_process" in lines(r)
    assert files.exported() == {
        "AWS_ACCESS_KEY_ID": KEY_ID, "AWS_SECRET_ACCESS_KEY": SECRET, "AWS_SECURITY_TOKEN": token,
        "AWS_SESSION_TOKEN": token, "AWS_DEFAULT_REGION": "eu-west-1",
    }
    assert all(rec.access_key_id == KEY_ID and rec.signature_ok for rec in files.endpoint.requests)
    assert r.stdout.count(SECRET.encode()) == 0


FAR_FUTURE = "9999-12-31T23:59:59Z"


@pytest.mark.parametrize("source", ["credential_process", "sso"])
def test_a_far_future_expiration_is_not_soon(kavrel, project, files, tmp_path, source):
    if source == "sso":
        files.config(SSO_FORMS["sso-session"][0])
        files.sso_cache("corp", raw=json.dumps(
            {"startUrl": START_URL, "region": "us-east-2", "accessToken": SSO_TOKEN, "expiresAt": FAR_FUTURE}))
        files.endpoint.add_sso_grant(SSO_TOKEN, ACCOUNT, "Deployer")
    else:
        files.endpoint.add_user(KEY_ID, SECRET, ACCOUNT, user_name="helper")
        files.config("[profile shop-dev]\n" + helper(tmp_path, process_output(Expiration=FAR_FUTURE)))
    r = kavrel.run("-s", cwd=project)
    issued_secrets(kavrel, files.endpoint)
    assert r.returncode == 0, r.stderr
    assert any(rec.service == "s3" for rec in files.endpoint.requests)


@pytest.mark.parametrize(
    "output,status,message",
    [
        ("{not json", 0, "credential_process: the output is not JSON (expected a member name at offset 1)"),
        (process_output(Version=2), 0, "credential_process: unsupported Version (only 1 is supported)"),
        (process_output(SecretAccessKey=None), 0, "credential_process: the output lacks SecretAccessKey"),
        (process_output(Expiration="2020-01-02T03:04:05Z"), 0,
         "credential_process: the credentials expired at 2020-01-02T03:04:05Z"),
        (process_output(), 3, "credential_process: exit status 3"),
        (process_output(AccessKeyId=KEY_ID + "\r\n"), 0, "credential_process: AccessKeyId holds a control character"),
        (process_output(SecretAccessKey="x\ny"), 0, "credential_process: SecretAccessKey holds a control character"),
        (process_output(SessionToken="t\u001bok"), 0, "credential_process: SessionToken holds a control character"),
    ],
    ids=["bad-json", "version", "no-secret", "expired", "exit-status", "crlf-key-id", "lf-secret", "esc-token"],
)
def test_credential_process_failures(kavrel, project, files, tmp_path, output, status, message):
    files.config("[profile shop-dev]\n" + helper(tmp_path, output, status=status))
    r = kavrel.run("-s", cwd=project)
    assert failure(r) == message
    assert "helper: touch your key\n" in strip_log(r.stderr)  # its standard error is relayed
    assert files.endpoint.requests.operations() == []


def test_credentials_that_expire_within_a_minute_are_refused(kavrel, project, files, tmp_path):
    files.config("[profile shop-dev]\n" + helper(tmp_path, process_output(Expiration=iso(timedelta(seconds=30)))))
    r = kavrel.run("-s", cwd=project)
    message = failure(r)
    assert message.startswith("credential_process: the credentials expire at ") and message.endswith(
        ", in less than a minute"), message
    assert files.endpoint.requests.operations() == []


def test_credential_process_that_hangs_is_killed(kavrel, project, files, tmp_path):
    files.config("[profile shop-dev]\n" + helper(tmp_path, process_output(), sleep=600))
    r = kavrel.run("-s", cwd=project, timeout=120)
    assert failure(r) == "credential_process: it ran longer than 60 s and was killed"
    assert files.endpoint.requests.operations() == []


MIDDLE = f"arn:aws:iam::{ROOT_ACCOUNT}:role/middle"
TARGET = f"arn:aws:iam::{ACCOUNT}:role/admin"
SERIAL = f"arn:aws:iam::{ROOT_ACCOUNT}:mfa/operator"
CODE = "135790"


def role_chain(kavrel, files):
    """shop-dev: role TARGET (external id, MFA, 1800 s) from mid: role MIDDLE from base's keys."""
    files.credentials(f"[base]\naws_access_key_id = {KEY_ID}\naws_secret_access_key = {SECRET}\n")
    files.config(f"""\
        [profile shop-dev]
        role_arn = {TARGET}
        source_profile = mid
        external_id = shop-external-7
        mfa_serial = {SERIAL}
        duration_seconds = 1800
        role_session_name = operator-run
        [profile mid]
        role_arn = {MIDDLE}
        source_profile = base
        """)
    files.endpoint.add_role(MIDDLE)
    files.endpoint.add_role(TARGET, SERIAL, CODE, external_id="shop-external-7")
    kavrel.secrets.add(CODE)


def check_role_chain(kavrel, files, log_lines):
    issued_secrets(kavrel, files.endpoint)
    assert (
        f"[INFO] Credentials of profile shop-dev from the config file {files_path(kavrel)}: static keys in the "
        f"credentials file of profile base, then role {MIDDLE} (profile mid), then role {TARGET} (profile shop-dev)"
    ) in log_lines
    first, second = files.endpoint.requests.of("AssumeRole")
    mid_creds, target_creds = files.endpoint.issued
    assert first.access_key_id == KEY_ID and first.params["RoleArn"] == MIDDLE
    assert first.params["DurationSeconds"] == "3600" and "ExternalId" not in first.params
    assert "SerialNumber" not in first.params and first.params["RoleSessionName"].startswith("kavrel-")
    assert second.access_key_id == mid_creds.access_key_id and second.signature_ok
    assert {k: second.params[k] for k in ("RoleArn", "ExternalId", "SerialNumber", "TokenCode",
                                          "DurationSeconds", "RoleSessionName")} == {
        "RoleArn": TARGET, "ExternalId": "shop-external-7", "SerialNumber": SERIAL, "TokenCode": CODE,
        "DurationSeconds": "1800", "RoleSessionName": "operator-run"}
    assert files.exported()["AWS_ACCESS_KEY_ID"] == target_creds.access_key_id
    assert all(rec.region == "eu-west-1" for rec in files.endpoint.requests)


def test_source_profile_chain_of_two_with_external_id_and_mfa_token(kavrel, project, files):
    role_chain(kavrel, files)
    # MFA_TOKEN serves a role chain without MFA_DEVICE_ID.
    r = kavrel.run("-s", cwd=project, env={"MFA_TOKEN": CODE})
    assert r.returncode == 0, r.stderr
    check_role_chain(kavrel, files, lines(r))


def test_role_chain_asks_the_terminal_for_the_mfa_code(kavrel, project, files, pty_available):
    from test_terminal import OnTerminal

    role_chain(kavrel, files)
    run = OnTerminal(kavrel, project, {}, "-s")
    run.read_until(f"MFA code for {SERIAL}: ".encode())
    run.type(CODE.encode() + b"\n")
    assert run.finish() == 0, run.seen
    assert CODE.encode() not in run.seen
    check_role_chain(kavrel, files, strip_log(run.seen).replace("\r", "").splitlines())


def test_role_chain_without_mfa_code_or_terminal_stops(kavrel, project, files):
    role_chain(kavrel, files)
    r = kavrel.run("-s", cwd=project, start_new_session=True)
    assert r.returncode == 1
    assert lines(r)[-1] == (
        f"[ERROR] An MFA code is needed for {SERIAL}: set `MFA_TOKEN` in your environment, or run kavrel "
        "from a terminal to be asked for it. Aborting.")
    issued_secrets(kavrel, files.endpoint)
    assert files.endpoint.requests.operations() == ["AssumeRole"]  # the first role needs no MFA
    assert kavrel.terraform_calls() == []


def files_path(kavrel):
    return kavrel.env["AWS_CONFIG_FILE"]


@pytest.mark.parametrize(
    "config,env,message",
    [
        ("[profile shop-dev]\nrole_arn = arn:aws:iam::111111111111:role/a\nsource_profile = b\n"
         "[profile b]\nrole_arn = arn:aws:iam::111111111111:role/b\nsource_profile = shop-dev\n", {},
         "source_profile cycle: shop-dev -> b -> shop-dev"),
        ("[profile shop-dev]\nrole_arn = arn:aws:iam::111111111111:role/a\ncredential_source = Environment\n",
         {}, "profile shop-dev: credential_source = Environment is not supported: the AWS variables of the "
             "environment are not used for credentials; name a source_profile instead"),
        ("[profile shop-dev]\nrole_arn = arn:aws:iam::111111111111:role/a\nsource_profile = nowhere\n", {},
         "profile shop-dev: its source_profile nowhere is neither in the config file nor in the credentials file"),
        ("[profile shop-dev]\ncredential_process = true\nAKIASECRETLOOKINGLINE\n", {},
         "failed to load the config file: key-value delimiter not found: line 3"),
    ],
    ids=["cycle", "environment", "unknown-source", "bad-line"],
)
def test_config_profiles_refused_before_anything_is_sent(kavrel, project, files, config, env, message):
    files.config(config)
    r = kavrel.run("-s", cwd=project, env=env)
    assert failure(r) == message
    assert files.endpoint.requests.operations() == []
    assert "AKIASECRETLOOKINGLINE" not in r.stderr.decode()


def test_credentials_file_wins_and_config_alone_does_not_change_todays_errors(kavrel, project, files, tmp_path):
    files.config("[profile shop-dev]\ncredential_process = exit 1\n[profile other]\nregion = eu-west-1\n")
    files.credentials(f"[shop-dev]\naws_access_key_id = {KEY_ID}\naws_secret_access_key = {SECRET}\n")
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    assert not any("config file" in line for line in lines(r))
    assert {rec.access_key_id for rec in files.endpoint.requests} == {KEY_ID}

    # Neither file holds the profile (a config profile without credentials counts as none).
    files.credentials("[other]\naws_access_key_id = x\naws_secret_access_key = y\n")
    for config in ("[profile other]\nregion = eu-west-1\n", "[profile shop-dev]\nregion = eu-west-1\n",
                   "[shop-dev]\ncredential_process = exit 1\n"):
        files.config(config)
        r = kavrel.run("-s", cwd=project)
        assert r.returncode == 1
        assert strip_log(r.stderr).splitlines()[-2:] == TODAYS_ERROR.splitlines()


def test_a_role_of_the_config_file_keeps_its_mfa_session(kavrel, project, files):
    problem = keyring_problem()
    if problem:
        pytest.skip(problem)
    kept = KeptKeys(files.endpoint)
    try:
        files.credentials(f"[base]\naws_access_key_id = {KEY_ID}\naws_secret_access_key = {SECRET}\n")
        files.config(f"[profile shop-dev]\nrole_arn = {TARGET}\nsource_profile = base\nmfa_serial = {SERIAL}\n")
        files.endpoint.add_mfa_device(KEY_ID, SERIAL, CODE)
        files.endpoint.add_role(TARGET, SERIAL, CODE)
        kavrel.secrets.add(CODE)
        with open(kavrel.home / ".kavrel.yaml", "a") as f:
            f.write("mfa_session_hours: 2\n")
        first = kavrel.run("-s", cwd=project, env={"MFA_TOKEN": CODE})
        assert first.returncode == 0, first.stderr
        issued_secrets(kavrel, files.endpoint)
        assert files.endpoint.requests.operations()[:2] == ["GetSessionToken", "AssumeRole"]
        assume = files.endpoint.requests.of("AssumeRole")[0]
        assert "TokenCode" not in assume.params and "SerialNumber" not in assume.params
        assert len(kept.new()) == 1
        files.endpoint.requests.clear()
        # No code and no terminal: the kept session serves the role.
        later = kavrel.run("-s", cwd=project, start_new_session=True)
        assert later.returncode == 0, later.stderr
        assert "GetSessionToken" not in files.endpoint.requests.operations()
        assert any(line.startswith(f"[INFO] Using the cached MFA session of {SERIAL}, valid until ")
                   for line in lines(later))
    finally:
        kept.remove_new()
