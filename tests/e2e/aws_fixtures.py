"""Fixtures and helpers around the local AWS endpoint (aws_endpoint.py).

Import the fixtures into a test module (`from aws_fixtures import aws_endpoint`) or a conftest.
"""
import json
import signal
import subprocess
import sys
from pathlib import Path

import pytest

from aws_endpoint import Endpoint

HERE = Path(__file__).resolve().parent
ENDPOINT_SCRIPT = HERE / "aws_endpoint.py"
PYTHON = "/usr/bin/python3"


@pytest.fixture
def aws_endpoint():
    """A started in-process endpoint, stopped (connections closed, threads joined) after the test."""
    endpoint = Endpoint().start()
    try:
        yield endpoint
    finally:
        endpoint.stop()


def endpoint_environment(url: str) -> dict:
    """The variables that point an AWS client at the endpoint for both STS and S3."""
    return {"AWS_ENDPOINT_URL": url, "AWS_ENDPOINT_URL_STS": url, "AWS_ENDPOINT_URL_S3": url}


def credentials_file_text(profile: str, identity) -> str:
    """A shared-credentials section for `identity` (an `Identity` of the endpoint)."""
    text = f"[{profile}]\naws_access_key_id = {identity.access_key_id}\n"
    text += f"aws_secret_access_key = {identity.secret_access_key}\n"
    if identity.session_token:
        text += f"aws_session_token = {identity.session_token}\n"
    return text


class EndpointProcess:
    """The endpoint as a separate process (its command form), with its request log read from a file."""

    def __init__(self, directory: Path, accounts: dict, region=None):
        self.accounts_file = directory / "aws-accounts.json"
        self.accounts_file.write_text(json.dumps(accounts))
        self.state_file = directory / "aws-state.json"
        self.log_file = directory / "aws-requests.jsonl"
        command = [
            PYTHON,
            str(ENDPOINT_SCRIPT),
            "--port",
            "0",
            "--accounts-file",
            str(self.accounts_file),
            "--state-file",
            str(self.state_file),
            "--log-file",
            str(self.log_file),
        ]
        if region:
            command += ["--region", region]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=sys.stderr, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://127.0.0.1:"):
            self.stop()
            raise RuntimeError(f"the endpoint did not start (first line: {self.url!r})")

    def requests(self) -> list:
        """The request records written so far (signature, token and MFA code redacted)."""
        if not self.log_file.exists():
            return []
        return [json.loads(line) for line in self.log_file.read_text().splitlines()]

    def stop(self) -> int:
        """Sends SIGTERM and waits; returns the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()
        finally:
            self.process.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

