"""MFA sessions kept in the kernel keyring, and the account check, against the local endpoint.

Every test removes the keys it made the tool keep (the user keyring is shared by all of the
user's processes) and scans HOME, /tmp and the working directory for the session's secret.
"""
import fcntl
import os
import re
import signal
import stat
import subprocess
import sys
import termios
import time
from pathlib import Path
from xml.sax.saxutils import escape

import pytest

from aws_endpoint import Fault
from aws_fixtures import endpoint_environment
from conftest import strip_log
from keyring_keys import KeptKeys, keyring_problem, update_key
from secret_scan import files_holding

HERE = Path(__file__).resolve().parent
ACCOUNT = "111111111111"
ROOT_ACCOUNT = "999999999999"
ROLE_ARN = f"arn:aws:iam::{ACCOUNT}:role/deployer"
DEVICE = f"arn:aws:iam::{ROOT_ACCOUNT}:mfa/operator"
CODE = "654321"
HOURS = 12
CACHED = re.compile(
    r"^\[INFO\] Using the cached MFA session of " + re.escape(DEVICE) + r", valid until \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \S+\.$"
)
PROMPT = f"MFA code for {DEVICE}: ".encode()
NO_CODE = (
    f"[ERROR] An MFA code is needed for {DEVICE}: set `MFA_TOKEN` in your environment, or run kavrel from a "
    "terminal to be asked for it. Aborting."
)
PYTHON = "/usr/bin/python3"


def lines(result):
    return strip_log(result.stderr).splitlines()


def session_secrets(endpoint):
    """The secret key and token of every session GetSessionToken handed out."""
    found = set()
    for issued in endpoint.issued:
        if not issued.role_arn:
            found |= {issued.secret_access_key, issued.session_token}
    return found


@pytest.fixture
def kept_keys(aws_endpoint):
    problem = keyring_problem()
    if problem:
        pytest.skip(problem)
    kept = KeptKeys(aws_endpoint)
    yield kept
    kept.remove_new()


@pytest.fixture
def mfa(kavrel, project, tmp_path, aws_endpoint, kept_keys):
    """The role path with a role that asks for MFA, a root user with that device, and sessions on."""
    (project.parent.parent / "project.yaml").write_text(
        (project.parent.parent / "project.yaml").read_text().replace("use-sts: false", "use-sts: true")
    )
    with open(kavrel.home / ".kavrel.yaml", "a") as f:
        f.write(f"mfa_session_hours: {HOURS}\n")
    root = aws_endpoint.new_user(ROOT_ACCOUNT, user_name="operator")
    aws_endpoint.add_mfa_device(root.access_key_id, DEVICE, CODE)
    aws_endpoint.add_role(ROLE_ARN, DEVICE, CODE)
    credentials = kavrel.home / ".aws" / "credentials"
    credentials.parent.mkdir()
    credentials.write_text(
        f"[default]\naws_access_key_id = {root.access_key_id}\naws_secret_access_key = {root.secret_access_key}\n"
    )
    kavrel.env.update(endpoint_environment(aws_endpoint.url))
    kavrel.env["MFA_DEVICE_ID"] = DEVICE
    kavrel.secrets.update({root.secret_access_key, CODE})
    kavrel.endpoints.append(aws_endpoint)
    yield root
    secrets = session_secrets(aws_endpoint)
    if secrets:
        held = files_holding([kavrel.home, "/tmp", project], secrets)
        assert not held, f"the session's secret is in {held}"


def sessions(endpoint):
    return [i for i in endpoint.issued if not i.role_arn]


def test_one_code_serves_the_later_runs(kavrel, project, aws_endpoint, mfa, kept_keys):
    env_log = kavrel.tf_log.parent / "env.log"
    first = kavrel.run("-s", cwd=project, env={"MFA_TOKEN": CODE, "FAKE_TF_ENV_LOG": str(env_log)})
    assert first.returncode == 0, first.stderr
    get, assume = aws_endpoint.requests.of("GetSessionToken"), aws_endpoint.requests.of("AssumeRole")
    assert aws_endpoint.requests.operations()[:2] == ["GetSessionToken", "AssumeRole"]
    assert get[0].access_key_id == mfa.access_key_id and get[0].signature_ok
    assert get[0].params == {
        "Action": "GetSessionToken", "DurationSeconds": str(HOURS * 3600), "SerialNumber": DEVICE,
        "TokenCode": CODE, "Version": "2011-06-15",
    }
    session = sessions(aws_endpoint)[0]
    assert assume[0].access_key_id == session.access_key_id and assume[0].signature_ok
    assert "SerialNumber" not in assume[0].params and "TokenCode" not in assume[0].params
    assert assume[0].header("X-Amz-Security-Token") == session.session_token
    # The children get the role's credentials, never the session's.
    role = [i for i in aws_endpoint.issued if i.role_arn][0]
    children = env_log.read_text()
    assert role.session_token in children and session.session_token not in children

    keys = kept_keys.new()
    assert len(keys) == 1
    key = next(iter(keys.values()))
    assert key.permissions == "003f0000"  # the user's alone: possessing it gives no right
    assert key.timeout in (f"{HOURS}h", f"{HOURS - 1}h"), key.timeout

    aws_endpoint.requests.clear()
    for action in ("-p", "-a"):
        later = kavrel.run(action, cwd=project)
        assert later.returncode == 0, later.stderr
        assert any(CACHED.match(line) for line in lines(later)), later.stderr
    assert aws_endpoint.requests.operations().count("GetSessionToken") == 0
    assert {r.access_key_id for r in aws_endpoint.requests.of("AssumeRole")} == {session.access_key_id}


def test_a_refused_session_is_dropped_and_replaced_once(kavrel, project, aws_endpoint, mfa, kept_keys):
    assert kavrel.run("-s", cwd=project, env={"MFA_TOKEN": CODE}).returncode == 0
    old = sessions(aws_endpoint)[0]
    aws_endpoint.expire_credentials(old.access_key_id)
    aws_endpoint.requests.clear()

    r = kavrel.run("-s", cwd=project, env={"MFA_TOKEN": CODE})
    assert r.returncode == 0, r.stderr
    assert aws_endpoint.requests.operations()[:3] == ["AssumeRole", "GetSessionToken", "AssumeRole"]
    assert f"[WARN] AWS refused the cached MFA session of {DEVICE} (ExpiredToken); it was dropped." in lines(r)
    new = sessions(aws_endpoint)[1]
    assert aws_endpoint.requests.of("AssumeRole")[1].access_key_id == new.access_key_id
    assert len(kept_keys.new()) == 1

    # Another failure keeps the session and ends the run as an AssumeRole failure always does.
    aws_endpoint.faults.add(Fault.error(400, "ValidationError", "no", "AssumeRole"))
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 1
    assert "Unable to assume role: ValidationError: no" in strip_log(r.stderr)
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0 and any(CACHED.match(line) for line in lines(r)), r.stderr


FAR_FUTURE = "9999-12-31T23:59:59Z"


def session_token_answer(issued, expiration):
    """A GetSessionToken answer handing out `issued` again, with another expiration."""
    values = "".join(
        f"<{name}>{escape(value)}</{name}>"
        for name, value in (("AccessKeyId", issued.access_key_id), ("SecretAccessKey", issued.secret_access_key),
                            ("SessionToken", issued.session_token), ("Expiration", expiration)))
    return (
        '<GetSessionTokenResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/"><GetSessionTokenResult>'
        f"<Credentials>{values}</Credentials></GetSessionTokenResult>"
        "<ResponseMetadata><RequestId>far-future</RequestId></ResponseMetadata></GetSessionTokenResponse>"
    ).encode()


@pytest.mark.parametrize("planted", ["answer", "key"])
def test_a_far_future_session_expiration_is_not_soon(kavrel, project, aws_endpoint, mfa, kept_keys, planted):
    assert kavrel.run("-s", cwd=project, env={"MFA_TOKEN": CODE}).returncode == 0
    session = sessions(aws_endpoint)[0]
    (serial, key), = kept_keys.new().items()
    if planted == "answer":
        # STS hands the session out again, valid until the year 9999: it is kept for the hours asked.
        kept_keys.remove_new()
        aws_endpoint.faults.add(Fault.raw(200, session_token_answer(session, FAR_FUTURE), "GetSessionToken"))
        r = kavrel.run("-s", cwd=project, env={"MFA_TOKEN": CODE})
        assert r.returncode == 0, r.stderr
        (serial, key), = kept_keys.new().items()
        assert key.timeout in (f"{HOURS}h", f"{HOURS - 1}h"), key.timeout
    else:
        payload = f"kavrel-mfa-session 1\n99999999999\n{session.access_key_id}\n{session.secret_access_key}\n"
        assert update_key(serial, (payload + f"{session.session_token}\n").encode())
    aws_endpoint.requests.clear()
    later = kavrel.run("-s", cwd=project, start_new_session=True)
    assert later.returncode == 0, later.stderr
    assert any(CACHED.match(line) for line in lines(later)), later.stderr
    if planted == "key":
        assert f"[INFO] Using the cached MFA session of {DEVICE}, valid until 2200-01-01 00:00:00 UTC." in lines(later)
    assert "GetSessionToken" not in aws_endpoint.requests.operations()


def test_a_role_that_refuses_the_session_keeps_it_for_the_others(kavrel, project, aws_endpoint, mfa, kept_keys):
    assert kavrel.run("-s", cwd=project, env={"MFA_TOKEN": CODE}).returncode == 0
    denied = (f"User: arn:aws:iam::{ROOT_ACCOUNT}:user/operator is not authorized to perform: sts:AssumeRole on "
              f"resource: {ROLE_ARN}")
    aws_endpoint.faults.add(Fault.error(403, "AccessDenied", denied, "AssumeRole"))
    aws_endpoint.requests.clear()
    r = kavrel.run("-s", cwd=project, start_new_session=True)
    assert r.returncode == 1
    assert f"Unable to assume role: AccessDenied: {denied}\n\tstatus code: 403" in strip_log(r.stderr), r.stderr
    assert not [line for line in lines(r) if line.startswith("[WARN]")]
    assert aws_endpoint.requests.operations() == ["AssumeRole"]
    assert len(kept_keys.new()) == 1
    # The next run, for a role that trusts the session, needs no code.
    later = kavrel.run("-s", cwd=project, start_new_session=True)
    assert later.returncode == 0, later.stderr
    assert any(CACHED.match(line) for line in lines(later)), later.stderr


def test_two_first_runs_at_once_keep_one_whole_session(kavrel, project, aws_endpoint, mfa, kept_keys):
    env = dict(kavrel.env, PWD=str(project), MFA_TOKEN=CODE)
    runs = [
        subprocess.Popen([kavrel.binary, "-s"], cwd=project, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        for _ in range(2)
    ]
    for run in runs:
        out, err = run.communicate(timeout=60)
        kavrel.outputs.append(out + err)
        assert run.returncode == 0, err
    payloads = kept_keys.remove_new()
    assert len(payloads) == 1
    payload = next(iter(payloads.values())).decode()
    whole = [
        s for s in sessions(aws_endpoint)
        if payload.endswith(f"\n{s.access_key_id}\n{s.secret_access_key}\n{s.session_token}\n")
    ]
    assert len(whole) == 1, "the kept session is not one of the sessions handed out, whole"


class OnTerminal:
    """The binary in a new session whose controlling terminal is a pty; standard input is a pipe
    holding `stdin` (by default a wrong code, so that a code read from it would fail the run)."""

    def __init__(self, kavrel, project, args=("-s",), stdin=b"000000\n", env=None):
        self.master, slave = os.openpty()
        self.seen = b""

        def take_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(
            [kavrel.binary, *args], cwd=project, env=dict(kavrel.env, PWD=str(project), **(env or {})),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True, preexec_fn=take_terminal, pass_fds=(slave,))
        os.close(slave)
        self.proc.stdin.write(stdin)
        self.proc.stdin.close()
        self.proc.stdin = None

    def read_until(self, wanted: bytes, seconds=20):
        deadline = time.monotonic() + seconds
        while wanted not in self.seen:
            assert time.monotonic() < deadline, f"no {wanted!r} in {self.seen!r}"
            self.seen += os.read(self.master, 4096)

    def finish(self):
        out, err = self.proc.communicate(timeout=60)
        try:
            while chunk := os.read(self.master, 4096):
                self.seen += chunk
        except OSError:
            pass
        os.close(self.master)
        return self.proc.returncode, err


@pytest.mark.usefixtures("pty_available")
def test_the_code_is_asked_on_the_terminal(kavrel, project, aws_endpoint, mfa, kept_keys):
    terminal = OnTerminal(kavrel, project)
    terminal.read_until(PROMPT)
    os.write(terminal.master, CODE.encode() + b"\n")
    status, err = terminal.finish()
    assert status == 0, err
    assert CODE.encode() not in terminal.seen, "the code was echoed"
    assert aws_endpoint.requests.of("GetSessionToken")[0].params["TokenCode"] == CODE
    kavrel.outputs += [terminal.seen, err]
    assert len(kept_keys.new()) == 1


def process_state(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


@pytest.mark.usefixtures("pty_available")
def test_ctrl_z_at_the_prompt_stops_the_run_and_it_asks_again_when_resumed(kavrel, project, aws_endpoint, mfa,
                                                                          kept_keys):
    terminal = OnTerminal(kavrel, project)
    terminal.read_until(PROMPT)
    os.write(terminal.master, b"12\x1a")  # a code begun, then Ctrl-Z
    deadline = time.monotonic() + 20
    while process_state(terminal.proc.pid) != "T":
        assert time.monotonic() < deadline, "Ctrl-Z did not stop the run"
        time.sleep(0.05)
    # Stopped with the terminal as it was: the shell's own input is echoed again.
    assert termios.tcgetattr(terminal.master)[3] & termios.ECHO
    os.kill(terminal.proc.pid, signal.SIGCONT)
    terminal.read_until(b"\n" + PROMPT)  # asked again, on a line of its own
    os.write(terminal.master, CODE.encode() + b"\n")
    status, err = terminal.finish()
    assert status == 0, err
    kavrel.outputs += [terminal.seen, err]
    assert aws_endpoint.requests.of("GetSessionToken")[0].params["TokenCode"] == CODE
    assert len(kept_keys.new()) == 1


@pytest.mark.usefixtures("pty_available")
@pytest.mark.parametrize(
    "typed, message",
    [
        (b"\n", "[ERROR] No MFA code was entered. Aborting."),
        (b"\x04", "[ERROR] No MFA code was entered. Aborting."),
        (b"\x03", "[ERROR] Interrupted by signal: interrupt. Aborting."),
    ],
    ids=["empty-line", "end-of-input", "interrupt"],
)
def test_a_prompt_without_a_code_ends_the_run(kavrel, project, aws_endpoint, mfa, kept_keys, typed, message):
    terminal = OnTerminal(kavrel, project)
    terminal.read_until(PROMPT)
    os.write(terminal.master, typed)
    status, err = terminal.finish()
    assert status == 1
    assert strip_log(err).splitlines()[-1] == message
    assert aws_endpoint.requests.operations() == []
    assert kept_keys.new() == {}


def test_no_terminal_and_no_code(kavrel, project, aws_endpoint, mfa, kept_keys):
    r = kavrel.run("-s", cwd=project, start_new_session=True)
    assert r.returncode == 1
    assert lines(r)[-1] == NO_CODE
    assert aws_endpoint.requests.operations() == []


def test_a_refused_keyring_means_a_code_per_run(kavrel, project, aws_endpoint, mfa, kept_keys):
    wrapper = [sys.executable if sys.executable == "/usr/bin/python3" else "/usr/bin/python3",
               str(HERE / "without_keyring.py"), kavrel.binary, "-s"]
    env = dict(kavrel.env, PWD=str(project), MFA_TOKEN=CODE)
    r = subprocess.run(wrapper, cwd=project, env=env, capture_output=True, timeout=60)
    if r.returncode == 97:
        pytest.skip(r.stderr.decode().strip())
    kavrel.outputs.append(r.stdout + r.stderr)
    assert r.returncode == 0, r.stderr
    warnings = [line for line in lines(r) if line.startswith("[WARN]")]
    assert warnings == [
        "[WARN] The kernel keyring cannot be used (keyctl: operation not permitted): the MFA session is not "
        "kept, every run needs an MFA code."
    ]
    assert aws_endpoint.requests.operations()[0] == "AssumeRole"
    assert aws_endpoint.requests.of("AssumeRole")[0].params["TokenCode"] == CODE
    assert "GetSessionToken" not in aws_endpoint.requests.operations()
    assert kept_keys.new() == {}


def test_two_homes_do_not_share_a_session(kavrel, project, aws_endpoint, mfa, kept_keys, tmp_path):
    assert kavrel.run("-s", cwd=project, env={"MFA_TOKEN": CODE}).returncode == 0
    other = tmp_path / "other-home"
    (other / ".aws").mkdir(parents=True)
    (other / ".aws" / "credentials").write_text((kavrel.home / ".aws" / "credentials").read_text())
    (other / ".kavrel.yaml").write_text((kavrel.home / ".kavrel.yaml").read_text())
    aws_endpoint.requests.clear()
    r = kavrel.run("-s", cwd=project, env={"HOME": str(other)}, start_new_session=True)
    assert r.returncode == 1 and lines(r)[-1] == NO_CODE
    assert kavrel.run("-s", cwd=project, env={"HOME": str(other), "MFA_TOKEN": CODE}).returncode == 0
    assert len(sessions(aws_endpoint)) == 2 and len(kept_keys.new()) == 2


def in_session_keyring(kavrel, project, *options, env=None, wrapper=(), args=("-s",)):
    """The binary run under a session keyring of its own (session_keyring.py's options)."""
    command = [PYTHON, str(HERE / "session_keyring.py"), *options, *wrapper, kavrel.binary, *args]
    r = subprocess.run(command, cwd=project, env=dict(kavrel.env, PWD=str(project), **(env or {})),
                       capture_output=True, timeout=60)
    if r.returncode == 97:
        pytest.skip(r.stderr.decode().strip())
    kavrel.outputs.append(r.stdout + r.stderr)
    return r


def test_another_uid_holding_the_session_keyring_reads_nothing(kavrel, project, aws_endpoint, mfa, kept_keys,
                                                               tmp_path):
    if os.geteuid() != 0:
        pytest.skip("another uid needs root")
    report = tmp_path / "read-by-other-uid"
    r = in_session_keyring(kavrel, project, "--link-user", "--reader-uid", "65534", "--reader-out", str(report),
                           env={"MFA_TOKEN": CODE})
    assert r.returncode == 0, r.stderr
    keys = kept_keys.new()
    assert len(keys) == 1
    # Keys that other runs made meanwhile were tried too: none may be read.
    tried = dict(line.split(" ", 1) for line in report.read_text().splitlines())
    assert str(next(iter(keys))) in tried and "read" not in tried.values(), tried


def test_a_session_keyring_of_its_own_keeps_the_session_with_its_limits(kavrel, project, aws_endpoint, mfa,
                                                                        kept_keys):
    first = in_session_keyring(kavrel, project, env={"MFA_TOKEN": CODE})
    assert first.returncode == 0, first.stderr
    assert [line for line in lines(first) if line.startswith("[WARN]")] == []
    keys = kept_keys.new()
    assert len(keys) == 1
    key = next(iter(keys.values()))
    assert key.permissions == "003f0000"
    assert key.timeout in (f"{HOURS}h", f"{HOURS - 1}h"), key.timeout
    aws_endpoint.requests.clear()
    later = in_session_keyring(kavrel, project)
    assert later.returncode == 0, later.stderr
    assert any(CACHED.match(line) for line in lines(later)), later.stderr
    assert "GetSessionToken" not in aws_endpoint.requests.operations()


KEYCTL_LINK = 8


def test_a_session_that_cannot_be_linked_is_not_left_behind(kavrel, project, aws_endpoint, mfa, kept_keys):
    r = in_session_keyring(kavrel, project, "--link-user", env={"MFA_TOKEN": CODE},
                           wrapper=(PYTHON, str(HERE / "without_keyring.py"), "--only-keyctl", str(KEYCTL_LINK)))
    assert r.returncode == 0, r.stderr
    assert [line for line in lines(r) if line.startswith("[WARN]")] == [
        "[WARN] The MFA session could not be kept in the kernel keyring (keyctl link into the user keyring: "
        "operation not permitted): nothing was left there, so the next run needs an MFA code again."
    ]
    assert kept_keys.new() == {}  # no key holds the session (other runs' keys are theirs)
    assert len(sessions(aws_endpoint)) == 1  # the run went on with the session it got


@pytest.fixture
def role_path(kavrel, project, aws_endpoint):
    """The role path with MFA as without sessions: no keyring needed."""
    path = project.parent.parent / "project.yaml"
    path.write_text(path.read_text().replace("use-sts: false", "use-sts: true"))
    root = aws_endpoint.new_user(ROOT_ACCOUNT, user_name="operator")
    aws_endpoint.add_role(ROLE_ARN, DEVICE, CODE)
    (kavrel.home / ".aws").mkdir()
    (kavrel.home / ".aws" / "credentials").write_text(
        f"[default]\naws_access_key_id = {root.access_key_id}\naws_secret_access_key = {root.secret_access_key}\n"
    )
    kavrel.env.update(endpoint_environment(aws_endpoint.url))
    kavrel.env.update({"MFA_DEVICE_ID": DEVICE, "MFA_TOKEN": CODE})
    kavrel.endpoints.append(aws_endpoint)
    return kavrel.home / ".kavrel.yaml"


@pytest.mark.parametrize("setup", ["role_path", "mfa"], ids=["without-sessions", "with-a-session"])
def test_the_used_code_does_not_reach_the_children(kavrel, project, aws_endpoint, tmp_path, request, setup):
    request.getfixturevalue(setup)
    env_log = tmp_path / "env.log"
    r = kavrel.run("-s", cwd=project, env={"FAKE_TF_ENV_LOG": str(env_log), "MFA_TOKEN": CODE})
    assert r.returncode == 0, r.stderr
    assert aws_endpoint.requests.operations()[0] == ("GetSessionToken" if setup == "mfa" else "AssumeRole")
    children = env_log.read_text()
    assert f"MFA_DEVICE_ID={DEVICE}" in children  # the environment is there, the code is not
    assert "MFA_TOKEN" not in children and CODE not in children


@pytest.mark.parametrize("value", ["37", "-1", "1.5", "abc", "010", "true", '"12 "', "0x10"])
def test_a_session_length_out_of_range_is_refused_before_aws(kavrel, project, aws_endpoint, role_path, value):
    with open(role_path, "a") as f:
        f.write(f"mfa_session_hours: {value}\n")
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 1
    shown = value.strip('"')
    assert lines(r) == [
        f'[ERROR] mfa_session_hours in {role_path} must be a whole number from 0 to 36, found "{shown}". Aborting.'
    ]
    assert aws_endpoint.requests.operations() == []


def test_zero_hours_is_the_run_without_sessions(kavrel, project, aws_endpoint, role_path):
    without = kavrel.run("-s", cwd=project)
    with open(role_path, "a") as f:
        f.write("mfa_session_hours: 0\n")
    aws_endpoint.state.buckets.clear()
    zero = kavrel.run("-s", cwd=project)
    assert zero.returncode == without.returncode == 0, zero.stderr
    assert lines(zero) == lines(without)
    assert zero.stdout == without.stdout
    assert aws_endpoint.requests.operations().count("GetSessionToken") == 0


def test_the_questionnaire_keeps_the_session_length(kavrel, project, role_path):
    with open(role_path, "a") as f:
        f.write("mfa_session_hours: 12\n")
    r = kavrel.run("-c", cwd=project, input=b"2\nproject.yaml\nmodules\ndefault\n")
    assert r.returncode == 0, r.stderr
    assert role_path.read_text() == (
        "levels: 2\ntf_modules_dir: modules\nproject_config_file: project.yaml\nroot_profile: default\n"
        "mfa_session_hours: 12\n"
    )


def test_temporary_root_credentials_go_without_a_session(kavrel, project, aws_endpoint, mfa, kept_keys, tmp_path):
    # The root profile only in the config file, through a credential helper that hands out a
    # session token: STS would refuse GetSessionToken with such keys.
    temporary = aws_endpoint.new_user(ROOT_ACCOUNT, with_session_token=True, user_name="operator")
    aws_endpoint.add_mfa_device(temporary.access_key_id, DEVICE, CODE)
    kavrel.secrets.update({temporary.secret_access_key, temporary.session_token})
    helper = tmp_path / "helper.sh"
    helper.write_text(
        "#!/bin/sh\ncat <<'OUT'\n"
        f'{{"Version": 1, "AccessKeyId": "{temporary.access_key_id}", '
        f'"SecretAccessKey": "{temporary.secret_access_key}", "SessionToken": "{temporary.session_token}"}}\n'
        "OUT\n"
    )
    helper.chmod(0o755)
    (kavrel.home / ".aws" / "credentials").unlink()
    (tmp_path / "config").write_text(f"[default]\ncredential_process = {helper}\n")
    r = kavrel.run("-s", cwd=project, env={"MFA_TOKEN": CODE, "AWS_CONFIG_FILE": str(tmp_path / "config")})
    assert r.returncode == 0, r.stderr
    assert [line for line in lines(r) if line.startswith("[WARN]")] == [
        "[WARN] The credentials of profile default are temporary, so no MFA session can be got with them: "
        "every run needs an MFA code."
    ]
    assert "GetSessionToken" not in aws_endpoint.requests.operations()
    assume = aws_endpoint.requests.of("AssumeRole")[0]
    assert assume.access_key_id == temporary.access_key_id and assume.params["TokenCode"] == CODE
    assert kept_keys.new() == {}
