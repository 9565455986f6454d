"""Texts from files reach the log with their control characters escaped, so they cannot forge a line
or send terminal escapes."""
import pytest

from aws_endpoint import Fault
from conftest import strip_log, write_settings
from test_aws import aws, use_sts  # noqa: F401  (fixture)
from test_modules import make_repo

ESC = "\x1b"


@pytest.mark.parametrize(
    "name,shown",
    [
        ("net\n2026/01/01 00:00:00 [INFO] forged", "net\\n2026/01/01 00:00:00 [INFO] forged"),
        ("net\r[INFO] over", "net\\r[INFO] over"),
        (f"net{ESC}[2J\x01\x7f", "net\\x1b[2J\\x01\\x7f"),
        ("tab\tkept", "tab\tkept"),
        ("plain-name", "plain-name"),
    ],
)
def test_module_name_with_control_characters(kavrel, project, tmp_path, name, shown):
    repo = make_repo(tmp_path / "repos", "net")
    yaml_name = name.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace(ESC, "\\e")
    yaml_name = yaml_name.replace("\x01", "\\x01").replace("\x7f", "\\x7f").replace("\t", "\\t")
    (project.parent / "Terrafile").write_text(f'"{yaml_name}":\n  source: {repo}\n  version: v1\n')
    r = kavrel.run("-u", cwd=project)
    log = strip_log(r.stderr)
    assert not any(c in log for c in "\r\x1b\x01\x7f")
    if "\n" in name or "\r" in name:  # no folder name: refused, the name shown escaped
        assert r.returncode == 1
        assert log.splitlines()[-1] == (f'[ERROR] Module name "{shown}" cannot be a folder name: it holds a line '
                                        "end. Aborting.")
        return
    assert r.returncode == 0, r.stderr
    assert log.splitlines()[-1] == f"[INFO] Executing command: git clone -b v1 {repo} ../modules/{shown}"
    assert (project.parent / "modules" / name / "v1.txt").exists()


@pytest.mark.parametrize(
    "project_name,shown",
    [
        ("shop\n[INFO] forged", "shop\\n[INFO] forged"),
        (f"{ESC}]0;title\x07shop", "\\x1b]0;title\\ashop"),
    ],
)
def test_project_name_with_control_characters(kavrel, project, project_name, shown):
    quoted = project_name.replace("\n", "\\n").replace(ESC, "\\e").replace("\x07", "\\a")
    (project.parent.parent / "project.yaml").write_text(f'project: "{quoted}"\n')
    r = kavrel.run("-p", cwd=project)
    assert r.returncode == 1
    log = strip_log(r.stderr)
    assert log.splitlines()[-1] == (
        f"[ERROR] Account directories do not match project name. Name found: shop-dev, expected {shown}-dev "
        f"or {shown}-prd"
    )
    assert len(log.splitlines()) == 2  # the MFA line and the refusal, nothing forged
    assert not any(c in log for c in "\x1b\x07")


FORGED = "\n2026/01/01 00:00:00 [INFO] forged \u009b31m"


def forge_root_profile(kavrel, project, aws, tmp_path):
    use_sts(project)
    write_settings(kavrel.home, profile=yaml_quoted("default" + FORGED))
    return "-a"


def forge_aws_profile(kavrel, project, aws, tmp_path):
    use_sts(project)
    write_settings(kavrel.home, profile='""')
    kavrel.env["AWS_PROFILE"] = "default" + FORGED
    return "-a"


def forge_credentials_path(kavrel, project, aws, tmp_path):
    kavrel.env["AWS_SHARED_CREDENTIALS_FILE"] = str(tmp_path / ("missing" + FORGED))
    return "-s"


def forge_home(kavrel, project, aws, tmp_path):
    home = tmp_path / ("home" + FORGED)
    (home / ".kavrel.yaml").mkdir(parents=True)
    kavrel.env["HOME"] = str(home)
    return "-p"


def forge_proxy(kavrel, project, aws, tmp_path):
    kavrel.env.update({"AWS_ENDPOINT_URL_S3": "http://s3.example.invalid", "NO_PROXY": None,
                       "http_proxy": "http://127.0.0.1:99999/" + FORGED})
    return "-s"


def forge_yaml_value(kavrel, project, aws, tmp_path):
    path = project.parent.parent / "project.yaml"
    path.write_text(path.read_text().replace("use-sts: false", "use-sts: " + yaml_quoted(FORGED)))
    return "-p"


def forge_s3_message(kavrel, project, aws, tmp_path):
    aws.faults.add(Fault.error(403, "AccessDenied", "denied" + FORGED, operation="ListBuckets"))
    return "-s"


def forge_sts_message(kavrel, project, aws, tmp_path):
    use_sts(project)
    aws.faults.add(Fault.error(403, "AccessDenied", "denied" + FORGED, operation="AssumeRole"))
    return "-a"


def yaml_quoted(text):
    return '"' + text.replace("\\", "\\\\").replace("\n", "\\n").replace("\u009b", "\\x9b") + '"'


@pytest.mark.parametrize("forge", [forge_root_profile, forge_aws_profile, forge_credentials_path, forge_home,
                                   forge_proxy, forge_yaml_value, forge_s3_message, forge_sts_message],
                         ids=lambda f: f.__name__[len("forge_"):])
def test_no_forged_line_from_outside_text(kavrel, project, aws, tmp_path, forge):
    r = kavrel.run(forge(kavrel, project, aws, tmp_path), cwd=project)
    err = r.stderr.decode("utf-8", "replace")
    # The tool's own continuation lines carry no time; a line that does begins with the run's.
    assert not [line for line in err.splitlines() if line.startswith("2026/01/01")], err
    assert b"\xc2\x9b" not in r.stderr and b"\x1b" not in r.stderr
    assert "\\n2026/0" in err, err
