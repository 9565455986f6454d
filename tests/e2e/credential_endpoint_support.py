"""What the tests of the per-run credential endpoint share: a project that renews its credentials,
the real SDK clients run as the `terraform` of a run, and the scan for secrets left behind."""
import os
import re
import subprocess
import textwrap
from pathlib import Path

import pytest

from aws_fixtures import credentials_file_text, endpoint_environment
from secret_scan import files_holding  # noqa: F401  (for the tests that import it from here)

HERE = Path(__file__).resolve().parent
CLIENTS = HERE / "sdk_clients"
BOTOCORE_CLIENT = CLIENTS / "s3_loop_botocore.py"
GO_CLIENTS = ("s3_loop_v2", "s3_loop_v1")
GO_PATH = "/usr/share/gocode"
ACCOUNT = "111111111111"
ROOT_ACCOUNT = "999999999999"
ROLE_ARN = f"arn:aws:iam::{ACCOUNT}:role/deployer"
RENEWED = "[INFO] Renewed the credentials served to Terraform; they end at "


def renewing_project(project, use_sts=True, backend_init=True, renew="true"):
    """Turns the test's project into one whose runs serve their credentials from the endpoint, with
    the backend record that `init` would leave, so that -p goes on to `plan`."""
    path = project.parent.parent / "project.yaml"
    text = path.read_text().replace("use-sts: false", f"use-sts: {'true' if use_sts else 'false'}")
    if backend_init:
        text += "backend-init: true\n"
    if renew is not None:
        text += f"renew-credentials: {renew}\n"
    path.write_text(text)
    record = project / ".terraform" / "terraform.tfstate"
    record.parent.mkdir(parents=True, exist_ok=True)
    record.write_text('{"version": 3, "backend": {"type": "s3", "config": {}}}')


@pytest.fixture
def role_path(kavrel, project, tmp_path, aws_endpoint):
    """The role path with a root user of the endpoint in the shared credentials file; returns the
    root user. The role itself is the test's to add."""
    root = aws_endpoint.new_user(ROOT_ACCOUNT, user_name="operator")
    creds = tmp_path / "credentials"
    creds.write_text(credentials_file_text("default", root))
    kavrel.env.update(endpoint_environment(aws_endpoint.url))
    kavrel.env["AWS_SHARED_CREDENTIALS_FILE"] = str(creds)
    kavrel.secrets.add(root.secret_access_key)
    kavrel.endpoints.append(aws_endpoint)
    return root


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


@pytest.fixture(scope="session")
def go_clients(tmp_path_factory):
    """The Go clients built offline against Debian's aws-sdk-go-v2 and aws-sdk-go (GOPATH mode);
    the tests that need them are skipped, with the reason, where Go or the SDKs are missing."""
    if not os.path.isdir(f"{GO_PATH}/src/github.com/aws/aws-sdk-go-v2") or \
            not os.path.isdir(f"{GO_PATH}/src/github.com/aws/aws-sdk-go"):
        pytest.skip("Debian's golang-github-aws-aws-sdk-go-v2-dev and -go-dev are not installed")
    if subprocess.run(["sh", "-c", "command -v go"], capture_output=True).returncode != 0:
        pytest.skip("golang-go is not installed")
    out = tmp_path_factory.mktemp("go-clients")
    env = dict(os.environ, GO111MODULE="off", GOPATH=f"{CLIENTS}:{GO_PATH}", GOCACHE=str(out / "cache"),
               GOFLAGS="", CGO_ENABLED="0", HOME=str(out))
    built = {}
    for name in GO_CLIENTS:
        binary = out / name
        result = subprocess.run(["go", "build", "-o", str(binary), name], env=env, capture_output=True,
                                text=True, timeout=600)
        assert result.returncode == 0, result.stderr
        built[name] = binary
    return built


def probe_script(path: Path, body: str) -> Path:
    """An executable Python script run as `terraform plan` (FAKE_TF_EXEC)."""
    path.write_text("#!/usr/bin/python3\n" + textwrap.dedent(body))
    path.chmod(0o755)
    return path


# Credentials of the local endpoint last this long in the renewal tests: renewed a third of that
# before their end, so that a run of LIFETIMES lifetimes sees at least three renewals. A credential
# helper's credentials must last more than a minute (shorter ones are refused as they are read).
LIFETIME = 20
HELPER_LIFETIME = 75
LIFETIMES = 3


def run_seconds(lifetime):
    return lifetime * LIFETIMES + 5


def sdk_clients(go_clients):
    """The three real SDK clients, each the program that a run starts as `terraform plan`."""
    return {"botocore": BOTOCORE_CLIENT, "aws-sdk-go-v2": go_clients["s3_loop_v2"],
            "aws-sdk-go": go_clients["s3_loop_v1"]}


def run_clients_side_by_side(kavrel, project, endpoint, clients, lifetime=LIFETIME):
    """One run of `kavrel -p` per client, all at once, each client calling S3 every two seconds over
    LIFETIMES lifetimes; returns {client: (exit status, output, output)}, the tool's two streams as one."""
    runs = {}
    for name, program in clients.items():
        run_env = dict(kavrel.env, PWD=str(project), FAKE_TF_EXEC=str(program), FAKE_TF_EXEC_ON="plan",
                       S3_LOOP_ENDPOINT=endpoint.url, S3_LOOP_SECONDS=str(run_seconds(lifetime)), S3_LOOP_INTERVAL="2")
        # Both streams into one pipe, as on a terminal: the log's lines and the relayed ones must
        # stay whole there.
        runs[name] = subprocess.Popen([kavrel.binary, "-p"], cwd=project, env=run_env,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    results = {}
    for name, run in runs.items():
        out, _ = run.communicate(timeout=run_seconds(lifetime) + 120)
        kavrel.outputs.append(out)
        text = out.decode()
        results[name] = (run.returncode, text, text)
    return results


WHOLE_LINE = re.compile(r"^(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[(INFO|WARN)\] .*|ok|summary ok=\d+ refused=\d+|"
                        r"fake terraform: \w+)$")


def check_renewed_without_refusals(results, endpoint, lifetime=LIFETIME):
    """Every client made its requests with none refused, and each run renewed at least three times,
    each renewal a whole log line."""
    for name, (status, out, err) in results.items():
        summary = [line for line in out.splitlines() if line.startswith("summary ")]
        assert summary, f"{name}: {out[-2000:]}{err[-2000:]}"
        ok, refused = (int(part.split("=")[1]) for part in summary[0].split()[1:])
        assert refused == 0 and ok >= run_seconds(lifetime) // 3, f"{name}: {summary[0]}\n{out[-2000:]}"
        assert status == 0, f"{name}: {err[-3000:]}"
        renewals = [line for line in err.splitlines() if RENEWED in line]
        assert len(renewals) >= 3, f"{name}: {err[-3000:]}"
        assert all(re.match(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[INFO\] Renewed", line) for line in renewals)
        assert "[WARN]" not in err, f"{name}: {err[-3000:]}"
        broken = [line for line in out.splitlines() if not WHOLE_LINE.match(line)]
        assert broken == [], f"{name}: lines not whole: {broken[:5]}"
    # The S3 requests were signed with credentials of several lifetimes, none past its end.
    s3 = [r for r in endpoint.requests if r.service == "s3"]
    assert all(r.error_code is None for r in s3), [r.error_code for r in s3 if r.error_code]
    assert len({r.access_key_id for r in s3}) >= (LIFETIMES + 1) * len(results)
