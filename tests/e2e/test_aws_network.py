"""Proxies, certificates and endpoint URLs as operators set them, end to end."""
import socket
import subprocess

import pytest

from aws_endpoint import Endpoint
from conftest import strip_log
from test_aws import ACCOUNT, BUCKET, KEY_ID, SECRET, aws, use_sts  # noqa: F401  (fixture)

CHECK_FAILED = "[ERROR] Failed to check if bucket exists:  "
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY")


@pytest.fixture
def dead_port():
    """A port on 127.0.0.1 that refuses connections (bound, never listening) while the test runs."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        yield s.getsockname()[1]


@pytest.mark.parametrize(
    "no_proxy,cause",
    [
        (None, 'proxy "http://***@127.0.0.1:{port}": Failed to connect to 127.0.0.1 port {port}'),
        ("*", "Could not resolve host: s3.example.invalid"),
    ],
    ids=["proxy-named", "no-proxy-wildcard"],
)
def test_unreachable_proxy(kavrel, project, aws, dead_port, no_proxy, cause):
    url = "http://s3.example.invalid"
    kavrel.env.update({"AWS_ENDPOINT_URL_S3": url, "NO_PROXY": no_proxy})
    kavrel.env.update({name: f"http://ops:pr0xy-pw@127.0.0.1:{dead_port}" for name in PROXY_VARIABLES})
    kavrel.secrets.add("pr0xy-pw")
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 1
    log = strip_log(r.stderr)
    failure = f'RequestError: send request failed\ncaused by: Get "{url}/?max-buckets=1000&prefix={BUCKET}": '
    assert log.count(CHECK_FAILED + failure + cause.format(port=dead_port)) == 3, log
    if no_proxy:
        assert "proxy" not in log


def test_wildcard_no_proxy_reaches_the_endpoint_directly(kavrel, project, aws, dead_port):
    kavrel.env.update({name: f"http://127.0.0.1:{dead_port}" for name in PROXY_VARIABLES})
    kavrel.env["NO_PROXY"] = "*"
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 0, r.stderr
    assert aws.bucket(BUCKET).versioning == "Enabled"


@pytest.mark.parametrize(
    "variable,sts,message",
    [
        ("AWS_ENDPOINT_URL_S3", False, CHECK_FAILED),
        ("AWS_ENDPOINT_URL_STS", True, "Unable to assume role: "),
    ],
    ids=["s3", "sts"],
)
def test_password_in_an_endpoint_url_is_never_shown(kavrel, project, aws, variable, sts, message):
    if sts:
        use_sts(project)
    kavrel.env[variable] = aws.url.replace("http://", "http://ops:s3cr3t-pw@")
    kavrel.secrets.add("s3cr3t-pw")
    r = kavrel.run("-a" if sts else "-s", cwd=project)
    assert r.returncode == 1
    shown = aws.url.replace("http://", "http://***@")
    assert (
        f'{message}InvalidEndpointURL: invalid endpoint uri\ncaused by: {variable} "{shown}": '
        "a user name or password in the URL is not supported\n"
    ) in strip_log(r.stderr)


@pytest.fixture
def tls_endpoint(tmp_path):
    """The endpoint over HTTPS with a self-signed certificate for 127.0.0.1, and that certificate."""
    cert, key = tmp_path / "endpoint.crt", tmp_path / "endpoint.key"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key), "-out", str(cert)],
        check=True, capture_output=True,
    )
    endpoint = Endpoint(tls=(str(cert), str(key))).start()
    endpoint.add_user(KEY_ID, SECRET, ACCOUNT)
    try:
        yield endpoint, cert
    finally:
        endpoint.stop()


@pytest.mark.parametrize(
    "trust,succeeds",
    [({}, False), ({"SSL_CERT_FILE": "{cert}"}, True), ({"SSL_CERT_DIR": "{dir}"}, True),
     ({"AWS_CA_BUNDLE": "{cert}"}, True), ({"AWS_CA_BUNDLE": "{other}", "SSL_CERT_FILE": "{cert}"}, False)],
    ids=["untrusted", "ssl-cert-file", "ssl-cert-dir", "aws-ca-bundle", "aws-ca-bundle-first"],
)
def test_certificates_to_trust(kavrel, project, aws, tls_endpoint, tmp_path, trust, succeeds):
    endpoint, cert = tls_endpoint
    cert_dir = tmp_path / "certs"
    cert_dir.mkdir()
    hashed = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", str(cert)], check=True,
                            capture_output=True, text=True).stdout.strip()
    (cert_dir / f"{hashed}.0").symlink_to(cert)
    other = tmp_path / "other.crt"
    other.write_text("")
    values = {"cert": cert, "dir": cert_dir, "other": other}
    kavrel.env.update({"AWS_ENDPOINT_URL_S3": endpoint.url, "SSL_CERT_FILE": None, "SSL_CERT_DIR": None,
                       "AWS_CA_BUNDLE": None})
    kavrel.env.update({name: value.format(**values) for name, value in trust.items()})
    r = kavrel.run("-s", cwd=project)
    assert (r.returncode == 0) == succeeds, r.stderr
    if not succeeds:
        assert f'caused by: Get "{endpoint.url}/?max-buckets=1000&prefix={BUCKET}": ' in strip_log(r.stderr)

