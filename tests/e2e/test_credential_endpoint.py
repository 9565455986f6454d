"""The per-run credential endpoint (renew-credentials: true) from the side of Terraform: what the
children find in their environment, what the endpoint answers and refuses, and that nothing of it
outlives the run; the legacy command set refused before any request; off, today's run."""
import json
import os
import re
import signal
import socket
import subprocess
import time

import pytest

from aws_fixtures import credentials_file_text, endpoint_environment
from conftest import strip_log
from test_interrupts import TRAPPING_CHILD
from credential_endpoint_support import ROLE_ARN, ROOT_ACCOUNT, files_holding, probe_script, renewing_project, role_path  # noqa: F401

CHILD_VARIABLES = {
    "AWS_CONTAINER_CREDENTIALS_FULL_URI", "AWS_CONTAINER_AUTHORIZATION_TOKEN", "AWS_DEFAULT_REGION",
    "AWS_REGION", "AWS_SHARED_CREDENTIALS_FILE", "AWS_CONFIG_FILE", "AWS_EC2_METADATA_DISABLED",
    "AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_STS", "AWS_ENDPOINT_URL_S3",
}
TODAY_VARIABLES = {
    "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SECURITY_TOKEN", "AWS_SESSION_TOKEN",
    "AWS_DEFAULT_REGION", "AWS_SHARED_CREDENTIALS_FILE", "AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_STS",
    "AWS_ENDPOINT_URL_S3",
}
# What the caller's environment holds that no child may see in this mode.
CALLER_VARIABLES = {
    "AWS_PROFILE": "shop-dev", "AWS_DEFAULT_PROFILE": "shop-dev",
    "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI": "/v2/credentials/x",
    "AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE": "/nonexistent/token",
    "AWS_ACCESS_KEY_ID": "AKIACALLER0000000000", "AWS_SECRET_ACCESS_KEY": "caller-secret",
}

# Run as `terraform plan`: asks the endpoint what a client may and may not, and writes what it saw.
PROBE = """
    import http.client, json, os, socket, sys, time, urllib.parse
    uri = os.environ["AWS_CONTAINER_CREDENTIALS_FULL_URI"]
    token = os.environ["AWS_CONTAINER_AUTHORIZATION_TOKEN"]
    url = urllib.parse.urlsplit(uri)
    seen = {"env": {k: v for k, v in os.environ.items() if k.startswith("AWS_")}, "answers": {}}

    def ask(name, method="GET", path=url.path, headers=None):
        c = http.client.HTTPConnection(url.hostname, url.port, timeout=10)
        c.request(method, path, headers=headers or {})
        r = c.getresponse()
        seen["answers"][name] = [r.status, r.getheader("Content-Type"), json.loads(r.read() or b"null")]
        c.close()

    ask("right", headers={"Authorization": token})
    ask("no token")
    ask("wrong token", headers={"Authorization": token[:-1] + ("0" if token[-1] != "0" else "1")})
    ask("bearer", headers={"Authorization": "Bearer " + token})
    ask("other path", headers={"Authorization": token}, path=url.path + "x")
    ask("root", headers={"Authorization": token}, path="/")
    ask("post", method="POST", headers={"Authorization": token})
    ask("delete", method="DELETE", headers={"Authorization": token})

    def closed_unanswered(data, trickle=0.0, wait=10.0):
        s = socket.create_connection((url.hostname, url.port))
        start = time.monotonic()
        try:
            for chunk in data:
                s.sendall(chunk)
                time.sleep(trickle)
            s.settimeout(wait)
            got = s.recv(65536)
            while got and not got.startswith(b"HTTP/1.1 4"):
                got = s.recv(65536)
            return {"answer": got[:12].decode(), "seconds": round(time.monotonic() - start, 1)}
        except (ConnectionResetError, BrokenPipeError):
            return {"answer": "reset", "seconds": round(time.monotonic() - start, 1)}
        except socket.timeout:
            return {"answer": "still open", "seconds": wait}
        finally:
            s.close()

    head = f"GET {url.path} HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nAuthorization: {token}\\r\\n".encode()
    seen["huge"] = closed_unanswered([head + b"X-Pad: " + b"x" * 9000 + b"\\r\\n\\r\\n"])
    seen["slow"] = closed_unanswered([head] + [b"X-Slow: 1\\r\\n"] * 30, trickle=0.5)
    # Many connections at once: the ones over the cap are not served while the others are held,
    # and the endpoint answers again once they are gone.
    held = [socket.create_connection((url.hostname, url.port)) for _ in range(200)]
    for s in held:
        s.sendall(head)
    time.sleep(0.5)
    for s in held:
        s.close()
    ask("after many", headers={"Authorization": token})
    cf = os.environ["AWS_CONFIG_FILE"]
    seen["empty file"] = [cf, os.path.getsize(cf), os.environ["AWS_SHARED_CREDENTIALS_FILE"] == cf]
    seen["port"] = url.port
    # The token and the served credentials in no process's argument vector.
    secrets = [token.encode(), seen["answers"]["right"][2]["SecretAccessKey"].encode(),
               seen["answers"]["right"][2]["Token"].encode()]
    in_argv = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if any(s in f.read() for s in secrets):
                        in_argv.append(pid)
            except OSError:
                pass
    seen["in argv"] = in_argv
    with open(os.environ["PROBE_OUT"], "w") as f:
        json.dump(seen, f)
"""


@pytest.fixture
def role_run(role_path, aws_endpoint):
    """The role path; the project is the test's to make renew its credentials."""
    aws_endpoint.add_role(ROLE_ARN)
    return aws_endpoint


def test_children_get_the_endpoint_and_it_answers_only_the_right_request(kavrel, project, tmp_path, role_run):
    renewing_project(project)
    out = tmp_path / "probe.json"
    probe = probe_script(tmp_path / "probe.py", PROBE)
    r = kavrel.run("-p", cwd=project, timeout=120, env={
        "FAKE_TF_EXEC": str(probe), "FAKE_TF_EXEC_ON": "plan", "PROBE_OUT": str(out), **CALLER_VARIABLES})
    assert r.returncode == 0, (r.stdout + r.stderr).decode()[-3000:]
    seen = json.loads(out.read_text())
    out.unlink()  # the probe's own record of what it was served
    issued = role_run.issued[0]
    token = seen["env"]["AWS_CONTAINER_AUTHORIZATION_TOKEN"]
    kavrel.secrets |= {token, issued.secret_access_key, issued.session_token}

    env = seen["env"]
    assert set(env) == CHILD_VARIABLES
    assert env["AWS_CONTAINER_CREDENTIALS_FULL_URI"].startswith("http://127.0.0.1:")
    assert len(env["AWS_CONTAINER_CREDENTIALS_FULL_URI"].split("/", 3)[3]) == 32  # a random path
    assert len(token) == 64 and int(token, 16) >= 0  # 256 bits
    assert env["AWS_DEFAULT_REGION"] == env["AWS_REGION"] == "eu-west-1"
    assert env["AWS_EC2_METADATA_DISABLED"] == "true"
    path, size, same = seen["empty file"]
    assert size == 0 and same

    answers = seen["answers"]
    status, content_type, body = answers["right"]
    assert (status, content_type) == (200, "application/json")
    assert body["AccessKeyId"] == issued.access_key_id
    assert body["SecretAccessKey"] == issued.secret_access_key and body["Token"] == issued.session_token
    assert body["Expiration"].endswith("Z") and len(body["Expiration"]) == 20
    for name, code in [("no token", 401), ("wrong token", 401), ("bearer", 401), ("other path", 404),
                       ("root", 404), ("post", 405), ("delete", 405)]:
        status, content_type, body = answers[name]
        assert (status, content_type) == (code, "application/json"), name
        assert set(body) == {"code", "message"}, name
    assert answers["after many"][0] == 200
    assert seen["huge"]["answer"] in ("", "reset") or seen["huge"]["answer"].startswith("HTTP/1.1 4")
    assert seen["slow"]["answer"] in ("", "reset"), seen["slow"]
    assert seen["slow"]["seconds"] < 9, seen["slow"]
    assert seen["in argv"] == []

    # Nothing of the endpoint outlives the run.
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", seen["port"]), timeout=5).close()
    assert not os.path.exists(path)
    assert files_holding([kavrel.home, "/tmp", project], {token, issued.secret_access_key,
                                                          issued.session_token}) == []
    assert not any(token in a for call in kavrel.terraform_calls() for a in call)


def test_the_legacy_command_set_is_refused_before_any_request(kavrel, project, role_run):
    renewing_project(project, backend_init=False)
    r = kavrel.run("-p", cwd=project)
    assert r.returncode == 1
    assert strip_log(r.stderr).splitlines()[-1] == (
        "[ERROR] renew-credentials: true in the project file needs backend-init: true: Terraform 0.7-0.8 "
        "of the default command set cannot read a credential endpoint. Set backend-init: true (Terraform "
        "0.12 or later, or OpenTofu) or remove renew-credentials. Aborting.")
    assert role_run.requests.operations() == []
    assert kavrel.terraform_calls() == []


@pytest.mark.parametrize("renew", [None, "false"])
def test_off_the_children_get_todays_environment(kavrel, project, tmp_path, role_run, renew):
    renewing_project(project, renew=renew)
    env_log = tmp_path / "env.log"
    r = kavrel.run("-p", cwd=project, env={"FAKE_TF_ENV_LOG": str(env_log)})
    assert r.returncode == 0, (r.stdout + r.stderr).decode()[-3000:]
    issued = role_run.issued[0]
    kavrel.secrets |= {issued.secret_access_key, issued.session_token}
    calls = env_log.read_text().split("----\n")[:-1]
    for call in calls:
        names = {line.split("=", 1)[0] for line in call.splitlines()}
        assert names == TODAY_VARIABLES
        assert f"AWS_SESSION_TOKEN={issued.session_token}" in call.splitlines()
    assert "credential" not in strip_log(r.stderr).lower().replace("credentials profile", "")
    assert role_run.requests.operations() == ["AssumeRole"]


def test_the_endpoint_goes_with_a_killed_run(kavrel, project, tmp_path, role_run):
    """Killed with SIGKILL while its child runs: the child ends by its parent-death signal and the
    port is closed with the process."""
    renewing_project(project)
    port_file = tmp_path / "port"
    child = probe_script(tmp_path / "child.py", """
        import os, time, urllib.parse
        url = urllib.parse.urlsplit(os.environ["AWS_CONTAINER_CREDENTIALS_FULL_URI"])
        with open(os.environ["PORT_FILE"], "w") as f:
            f.write(str(url.port))
        time.sleep(60)
    """)
    env = dict(kavrel.env, PWD=str(project), FAKE_TF_EXEC=str(child), FAKE_TF_EXEC_ON="plan",
               PORT_FILE=str(port_file))
    run = subprocess.Popen([kavrel.binary, "-p"], cwd=project, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 30
        while not (port_file.exists() and port_file.read_text()) and time.monotonic() < deadline:
            time.sleep(0.1)
        port = int(port_file.read_text())
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
        run.kill()
        run.wait(timeout=10)
    finally:
        if run.poll() is None:
            run.kill()
        out, err = run.communicate()
    kavrel.outputs.append(out + err)
    kavrel.secrets |= {c.secret_access_key for c in role_run.issued} | {c.session_token for c in role_run.issued}
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", port), timeout=5).close()


def test_an_endpoint_that_cannot_open_ends_the_run_before_terraform(kavrel, project, tmp_path, role_run):
    renewing_project(project)
    missing = tmp_path / "no-such-dir"
    r = kavrel.run("-p", cwd=project, env={"TMPDIR": str(missing)})
    kavrel.secrets |= {c.secret_access_key for c in role_run.issued} | {c.session_token for c in role_run.issued}
    assert r.returncode == 1
    assert strip_log(r.stderr).splitlines()[-1] == (
        f"[ERROR] Unable to open the credential endpoint for Terraform: mkdtemp {missing}/kavrel-aws-XXXXXX: "
        "no such file or directory. Aborting.")
    assert kavrel.terraform_calls() == []


@pytest.mark.parametrize("sig,name", [(signal.SIGINT, "INT"), (signal.SIGTERM, "TERM")])
def test_an_interrupt_reaches_the_child_once_with_the_endpoint_open(kavrel, project, tmp_path, role_run, sig,
                                                                     name):
    """The endpoint's threads take no signal: an interrupt goes to the child once, as without the
    endpoint, and the run stops after it with the port closed."""
    renewing_project(project)
    child = tmp_path / "trap.py"
    child.write_text(TRAPPING_CHILD.replace('say("ready")', 'say("ready " + os.environ["AWS_CONTAINER_CREDENTIALS_FULL_URI"])'))
    child.chmod(0o755)
    env = dict(kavrel.env, PWD=str(project), FAKE_TF_EXEC=str(child), FAKE_TF_EXEC_ON="get", SIG_NAME=name)
    proc = subprocess.Popen([kavrel.binary, "-p"], cwd=project, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    assert proc.stdout.readline() == b"fake terraform: get\n"
    ready = proc.stdout.readline().decode()
    assert ready.startswith("ready http://127.0.0.1:")
    port = int(ready.split(":")[2].split("/")[0])
    os.kill(proc.pid, sig)
    out, err = proc.communicate(timeout=30)
    kavrel.outputs.append(out + err)
    kavrel.secrets |= {c.secret_access_key for c in role_run.issued} | {c.session_token for c in role_run.issued}
    assert proc.returncode == 1
    assert out == f"child saw {name} 1\nchild last line\n".encode()
    assert strip_log(err).rstrip("\n").splitlines()[-1].startswith("[ERROR] ")
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", port), timeout=5).close()


def test_a_role_chain_that_asks_for_mfa_is_served_but_said_not_to_be_renewed(kavrel, project, tmp_path,
                                                                             aws_endpoint):
    base = aws_endpoint.new_user(ROOT_ACCOUNT, user_name="base")
    device = f"arn:aws:iam::{ROOT_ACCOUNT}:mfa/operator"
    aws_endpoint.add_role(ROLE_ARN, device, "654321")
    (tmp_path / "credentials").write_text(credentials_file_text("base", base))
    (tmp_path / "config").write_text(
        f"[profile shop-dev]\nrole_arn = {ROLE_ARN}\nsource_profile = base\nmfa_serial = {device}\n")
    kavrel.env.update(endpoint_environment(aws_endpoint.url))
    kavrel.env.update({"AWS_SHARED_CREDENTIALS_FILE": str(tmp_path / "credentials"),
                       "AWS_CONFIG_FILE": str(tmp_path / "config")})
    kavrel.secrets |= {base.secret_access_key, "654321"}
    kavrel.endpoints.append(aws_endpoint)
    renewing_project(project, use_sts=False)
    r = kavrel.run("-p", cwd=project, env={"MFA_TOKEN": "654321"})
    assert r.returncode == 0, r.stderr.decode()
    warned = [line for line in strip_log(r.stderr).splitlines() if line.startswith("[WARN]")]
    assert len(warned) == 1 and re.match(
        r"^\[WARN\] The credentials of profile shop-dev end at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC and cannot be "
        r"renewed during the run: a role of the profile asks for an MFA code\.$", warned[0]), warned
    assert [r.params.get("TokenCode") for r in aws_endpoint.requests.of("AssumeRole")] == ["654321"]


def test_a_role_assumed_with_an_mfa_code_alone_is_said_not_to_be_renewed(kavrel, project, role_path,
                                                                         aws_endpoint):
    device = f"arn:aws:iam::{ROOT_ACCOUNT}:mfa/operator"
    aws_endpoint.add_role(ROLE_ARN, device, "654321")
    kavrel.secrets.add("654321")
    renewing_project(project)
    r = kavrel.run("-p", cwd=project, env={"MFA_DEVICE_ID": device, "MFA_TOKEN": "654321"})
    kavrel.secrets |= {c.secret_access_key for c in aws_endpoint.issued} | {c.session_token for c in aws_endpoint.issued}
    assert r.returncode == 0, r.stderr.decode()
    warned = [line for line in strip_log(r.stderr).splitlines() if line.startswith("[WARN]")]
    assert len(warned) == 1 and re.match(
        r"^\[WARN\] The role's credentials end at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC and cannot be renewed during "
        r"the run: that needs a new MFA code\. Set mfa_session_hours \(-c\) to let them be renewed from a kept "
        r"MFA session\.$", warned[0]), warned
