"""A throwaway Ceph RADOS Gateway for the interoperability tests: start, stop, and boto3 clients.

`start(dir)` runs scripts/rgw-up into a state directory and reads the endpoints, region, keys
and role ARN it writes to DIR/env; `stop(dir)` runs scripts/rgw-down. The gateway at `endpoint`
takes the users' own keys and refuses a bad signature with SignatureDoesNotMatch; the one at
`sts_endpoint` also takes the session credentials that STS AssumeRole hands out (and answers any
refused plain-key request with AccessDenied). The gateway's STS errors come in S3's <Error> shape,
not STS's <ErrorResponse>, so botocore reports them without a code; AssumeRole with SerialNumber
and TokenCode (MFA) is refused with InvalidArgument.
"""
import re
import subprocess
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, Optional

import boto3
import botocore.config
import botocore.exceptions

ROOT = Path(__file__).resolve().parent.parent.parent
RGW_UP = ROOT / "scripts" / "rgw-up"
RGW_DOWN = ROOT / "scripts" / "rgw-down"
START_TIMEOUT = 180  # seconds; rgw-up itself takes a few
STOP_TIMEOUT = 120
ENV_LINE = re.compile(r"^([A-Z_][A-Z0-9_]*)='([^']*)'$")


class GatewayError(Exception):
    """The gateway could not be started or stopped; the message says why."""


@dataclass(frozen=True)
class Account:
    """A gateway user and its keys (the secret stays out of repr, and so out of test reports)."""

    name: str
    access_key: str
    secret_key: str = field(repr=False)


@dataclass(frozen=True)
class Gateway:
    """What rgw-up reports about a running gateway pair."""

    dir: Path
    endpoint: str
    sts_endpoint: str
    region: str
    user: Account
    other: Account
    account_id: str  # the account of role_arn (the gateway keeps its buckets in a tenant of that name)
    role_name: str
    role_arn: str  # arn:aws:iam::ACCOUNT:role/NAME, assumable by `user`
    role_arn_no_account: str  # the same role outside any account: arn:aws:iam:::role/NAME


def read_env_file(path: Path) -> Dict[str, str]:
    """The NAME='value' lines of an env file that rgw-up wrote, parsed without a shell."""
    values = {}
    for line in path.read_text().splitlines():
        match = ENV_LINE.match(line)
        if match:
            values[match.group(1)] = match.group(2)
    return values


def _tail(text: str, lines: int = 40) -> str:
    return "\n".join(text.rstrip().splitlines()[-lines:])


def start(state_dir: Path) -> Gateway:
    """Runs rgw-up into state_dir (which must not yet hold a cluster) and returns the gateway."""
    try:
        done = subprocess.run(
            [str(RGW_UP), str(state_dir)],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=START_TIMEOUT,
        )
    except FileNotFoundError as e:
        raise GatewayError(f"cannot run {RGW_UP}: {e.strerror}") from None
    except subprocess.TimeoutExpired:
        stop(state_dir, missing_ok=True)
        raise GatewayError(f"rgw-up did not finish within {START_TIMEOUT}s") from None
    if done.returncode != 0:
        raise GatewayError(f"rgw-up failed with status {done.returncode}:\n{_tail(done.stderr)}")
    env_path = state_dir / "env"
    if not env_path.is_file():
        raise GatewayError(f"rgw-up succeeded but wrote no {env_path}")
    env = read_env_file(env_path)
    try:
        gateway = Gateway(
            dir=Path(env["RGW_DIR"]),
            endpoint=env["RGW_ENDPOINT"],
            sts_endpoint=env["RGW_STS_ENDPOINT"],
            region=env["RGW_REGION"],
            user=Account(env["RGW_USER"], env["RGW_ACCESS_KEY"], env["RGW_SECRET_KEY"]),
            other=Account(env["RGW_OTHER_USER"], env["RGW_OTHER_ACCESS_KEY"], env["RGW_OTHER_SECRET_KEY"]),
            account_id=env["RGW_ACCOUNT_ID"],
            role_name=env["RGW_ROLE_NAME"],
            role_arn=env["RGW_ROLE_ARN"],
            role_arn_no_account=env["RGW_ROLE_ARN_NO_ACCOUNT"],
        )
    except KeyError as e:
        raise GatewayError(f"{env_path} lacks {e.args[0]}") from None
    if done.stdout.strip() != gateway.endpoint:
        printed = done.stdout.strip()
        raise GatewayError(f"rgw-up printed {printed!r}, but its env file says {gateway.endpoint!r}")
    return gateway


def stop(state_dir: Path, missing_ok: bool = False) -> None:
    """Runs rgw-down on state_dir: stops the daemons and removes the directory."""
    if missing_ok and not (state_dir / ".rgw-up").exists():
        return
    done = subprocess.run(
        [str(RGW_DOWN), str(state_dir)],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=STOP_TIMEOUT,
    )
    if done.returncode != 0:
        raise GatewayError(f"rgw-down failed with status {done.returncode}:\n{_tail(done.stderr)}")


def client(
    service: str,
    endpoint: str,
    region: str,
    access_key: str,
    secret_key: str,
    session_token: Optional[str] = None,
):
    """A boto3 client for the gateway: path-style addressing, no retries, short time-outs."""
    config = botocore.config.Config(
        s3={"addressing_style": "path"},
        retries={"max_attempts": 1, "mode": "standard"},
        connect_timeout=5,
        read_timeout=30,
    )
    return boto3.session.Session().client(
        service,
        endpoint_url=endpoint,
        region_name=region,
        aws_access_key_id=access_key,
        aws_secret_access_key=secret_key,
        aws_session_token=session_token,
        config=config,
    )


def s3_client(gateway: Gateway, account: Optional[Account] = None, secret_key: Optional[str] = None):
    """An S3 client on the plain-key gateway, as the given account (default: the first user)."""
    account = account or gateway.user
    secret_key = secret_key or account.secret_key
    return client("s3", gateway.endpoint, gateway.region, account.access_key, secret_key)


def error_code(error: botocore.exceptions.ClientError) -> str:
    """The AWS error code of a refused request."""
    return error.response.get("Error", {}).get("Code", "")

