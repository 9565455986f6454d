"""Fixtures for driving the built kavrel binary end to end.

Every test gets a throwaway HOME, a project tree in a temp dir, and a PATH whose first entry holds a
fake `terraform` that records its arguments (one per line, then a separator line) and exits with a
chosen status. Real git, rm and mkdir come after it on PATH.
"""
import os
import re
import stat
import subprocess
import textwrap
from pathlib import Path

import pytest

from aws_fixtures import aws_endpoint  # noqa: F401  (fixture for every test module)

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
LOG_PREFIX = re.compile(rb"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", re.M)
SEPARATOR = "----"

FAKE_TERRAFORM = textwrap.dedent(
    """\
    #!/bin/sh
    # Records its arguments one per line, then a separator, and exits with a chosen status.
    # FAKE_TF_FAIL_ON names a subcommand (first argument) that exits with FAKE_TF_STATUS (default 1).
    for a in "$@"; do printf '%s\\n' "$a" >> "$FAKE_TF_LOG"; done
    printf '%s\\n' '----' >> "$FAKE_TF_LOG"
    if [ -n "$FAKE_TF_ENV_LOG" ]; then
      env | grep -E '^(AWS|MFA)_' | sort >> "$FAKE_TF_ENV_LOG"; printf '%s\\n' '----' >> "$FAKE_TF_ENV_LOG"
    fi
    echo "fake terraform: $1"
    # FAKE_TF_EXEC: a script that takes over for the subcommand FAKE_TF_EXEC_ON (any when unset).
    if [ -n "$FAKE_TF_EXEC" ] && { [ -z "$FAKE_TF_EXEC_ON" ] || [ "$1" = "$FAKE_TF_EXEC_ON" ]; }; then
      exec "$FAKE_TF_EXEC" "$@"
    fi
    if [ -n "$FAKE_TF_FAIL_ON" ] && [ "$1" = "$FAKE_TF_FAIL_ON" ]; then exit "${FAKE_TF_STATUS:-1}"; fi
    exit 0
    """
)


def kavrel_binary():
    path = os.environ.get("KAVREL_BIN") or str(ROOT / "build" / "kavrel")
    if not os.access(path, os.X_OK):
        pytest.fail(f"kavrel binary not found at {path}; build it first (make test)")
    return path


def strip_log(data: bytes) -> str:
    """Standard error with the time prefix of each log line removed."""
    return LOG_PREFIX.sub(b"", data).decode("utf-8", "replace")


def write_settings(home: Path, levels=2, modules="modules", project_file="project.yaml", profile="default"):
    (home / ".kavrel.yaml").write_text(
        f"levels: {levels}\ntf_modules_dir: {modules}\nproject_config_file: {project_file}\n"
        f"root_profile: {profile}\n"
    )


class Kavrel:
    """Runs the binary in a chosen directory with the test's HOME and PATH."""

    def __init__(self, tmp_path: Path):
        self.binary = kavrel_binary()
        self.home = tmp_path / "home"
        self.home.mkdir()
        self.bin = tmp_path / "bin"
        self.bin.mkdir()
        self.tf_log = tmp_path / "terraform.log"
        fake = self.bin / "terraform"
        fake.write_text(FAKE_TERRAFORM)
        fake.chmod(fake.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        self.env = {
            "HOME": str(self.home),
            "PATH": f"{self.bin}:/usr/bin:/bin",
            "FAKE_TF_LOG": str(self.tf_log),
            "TZ": "UTC",
            "LANG": "C",
        }
        # Secrets the tests hand to the tool; none may appear in anything the binary writes.
        self.secrets = set()
        self.endpoints = []
        self.outputs = []

    def run(self, *args, cwd=None, input=b"", env=None, timeout=60, **kwargs):
        full_env = dict(self.env)
        if cwd is not None:
            full_env["PWD"] = str(cwd)
        full_env.update(env or {})
        full_env = {k: v for k, v in full_env.items() if v is not None}
        result = subprocess.run(
            [self.binary, *args],
            cwd=cwd,
            input=input,
            env=full_env,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=timeout,
            **kwargs,
        )
        self.outputs.append(result.stdout + result.stderr)
        return result

    def check_no_secret_leaked(self):
        """Fails when a secret, or temporary credentials an endpoint issued, shows in any output."""
        secrets = set(self.secrets)
        for endpoint in self.endpoints:
            for issued in endpoint.issued:
                secrets |= {issued.access_key_id, issued.secret_access_key, issued.session_token}
        for output in self.outputs:
            for secret in secrets:
                assert secret.encode() not in output, "a secret reached the tool's output"

    def terraform_calls(self):
        """The fake terraform's argument vectors, in call order."""
        if not self.tf_log.exists():
            return []
        calls, current = [], []
        for line in self.tf_log.read_text().split("\n")[:-1]:
            if line == SEPARATOR:
                calls.append(current)
                current = []
            else:
                current.append(line)
        return calls


@pytest.fixture(scope="session")
def pty_available():
    """For tests that put the tool on a terminal: skips them, with the reason, on a machine that
    has no pty to give (a chroot or a container without /dev/pts)."""
    try:
        master, slave = os.openpty()
    except OSError as e:
        pytest.skip(f"this machine gives no pty ({e})")
    os.close(master)
    os.close(slave)


@pytest.fixture
def kavrel(tmp_path):
    k = Kavrel(tmp_path)
    yield k
    k.check_no_secret_leaked()


PROJECT_YAML = textwrap.dedent(
    """\
    project: shop
    region: eu-west-1
    use-sts: false
    encrypt-s3-state: true
    roam-roles:
      shop-dev: deployer
      shop-prd: deployer
    accounts-mapping:
      shop-dev: "111111111111"
      shop-prd: "222222222222"
    """
)


@pytest.fixture
def project(tmp_path, kavrel):
    """A project tree shop/shop-dev/staging with settings levels 2; returns the environment dir."""
    root = tmp_path / "shop"
    env_dir = root / "shop-dev" / "staging"
    env_dir.mkdir(parents=True)
    (root / "project.yaml").write_text(PROJECT_YAML)
    write_settings(kavrel.home)
    return env_dir
