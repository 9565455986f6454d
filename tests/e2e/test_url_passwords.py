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


@pytest.mark.parametrize("modules", [
    {"net": "v1"},                     # cloned at the tag
    {"net": "0" * 40},                 # fetched by the commit
    {"net": "v1", "net-main": "main"},  # one source of two modules: resolved with ls-remote
], ids=["clone", "fetch", "ls-remote"])
def test_a_module_source_token_is_not_logged_in_the_locked_mode(kavrel, project, tmp_path, modules):
    from conftest import PROJECT_YAML  # noqa: PLC0415
    (project.parent.parent / "project.yaml").write_text(PROJECT_YAML + "terrafile-lock: true\n")
    kavrel.env["XDG_CACHE_HOME"] = str(tmp_path / "cache")
    source = "https://ci:S3cr3tT0ken@127.0.0.1:1/net.git"
    (project.parent / "Terrafile").write_text(
        "".join(f"{name}:\n  source: {source}\n  version: {version}\n" for name, version in modules.items()))
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    lines = strip_log(r.stderr).splitlines()
    executed = [l for l in lines if l.startswith("[INFO] Executing command: git ")]
    assert executed and all("https://***@127.0.0.1:1/net.git" in l for l in executed), executed
    shown_source = [l for l in lines if "127.0.0.1:1/net.git" in l]
    assert all("https://***@127.0.0.1:1/net.git" in l for l in shown_source), shown_source
    if len(modules) == 1:
        assert '[ERROR] Module "net" could not be fetched from https://***@127.0.0.1:1/net.git.' in lines
    for shown in (r.stdout, r.stderr):
        assert b"S3cr3tT0ken" not in shown and b"ci:" not in shown, shown
