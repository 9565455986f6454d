"""No piece of a URL's password shows in anything the tool writes, whatever characters it holds:
proxies and endpoints, in the tool's texts and in those that come from libcurl."""
import pytest

from conftest import strip_log
from test_aws import aws, use_sts  # noqa: F401  (fixture)
from test_aws_network import PROXY_VARIABLES, dead_port  # noqa: F401  (fixture)

PASSWORDS = ["Hunter2Secret", "Hunter2#Secret", "Hunter2/Secret", "Hunter2?Secret", "Hunter2@Secret",
             "Hunter2%40Secret", "Hunter2:Secret"]


@pytest.mark.parametrize("password", PASSWORDS)
@pytest.mark.parametrize("port", ["{dead}", "99999"], ids=["refused", "bad-syntax"])
def test_no_piece_of_a_proxy_password_is_shown(kavrel, project, aws, dead_port, password, port):
    kavrel.env.update({"AWS_ENDPOINT_URL_S3": "http://s3.example.invalid", "NO_PROXY": None})
    proxy = f"http://ops:{password}@127.0.0.1:{port.format(dead=dead_port)}"
    kavrel.env.update({name: proxy for name in PROXY_VARIABLES})
    r = kavrel.run("-s", cwd=project)
    assert r.returncode == 1
    assert "proxy" in strip_log(r.stderr)
    for shown in (r.stdout, r.stderr):
        assert b"Hunter2" not in shown and b"Secret" not in shown, shown


@pytest.mark.parametrize("password", PASSWORDS)
@pytest.mark.parametrize("variable,sts", [("AWS_ENDPOINT_URL_S3", False), ("AWS_ENDPOINT_URL_STS", True)],
                         ids=["s3", "sts"])
def test_no_piece_of_an_endpoint_password_is_shown(kavrel, project, aws, password, variable, sts):
    if sts:
        use_sts(project)
    kavrel.env[variable] = aws.url.replace("http://", f"http://ops:{password}@")
    r = kavrel.run("-a" if sts else "-s", cwd=project)
    assert r.returncode == 1
    assert "InvalidEndpointURL" in strip_log(r.stderr)
    for shown in (r.stdout, r.stderr):
        assert b"Hunter2" not in shown and b"Secret" not in shown, shown


@pytest.mark.parametrize("password", ["Hunter2Secret", "Hunter2%40Secret", "Hunter2%2FSecret"])
def test_a_module_source_token_is_not_logged(kavrel, project, password):
    source = f"https://ops:{password}@127.0.0.1:1/net.git"
    (project.parent / "Terrafile").write_text(f"net:\n  source: {source}\n  version: v1\n")
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    assert "[INFO] Executing command: git clone -b v1 https://***@127.0.0.1:1/net.git ../modules/net" in (
        strip_log(r.stderr).splitlines())
    for shown in (r.stdout, r.stderr):
        assert b"Hunter2" not in shown and b"Secret" not in shown, shown
