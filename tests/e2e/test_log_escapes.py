"""Texts from files reach the log with their control characters escaped, so they cannot forge a line
or send terminal escapes."""
import pytest

from conftest import strip_log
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
    assert r.returncode == 0, r.stderr
    log = strip_log(r.stderr)
    assert log.splitlines()[-1] == f"[INFO] Executing command: git clone -b v1 {repo} ../modules/{shown}"
    assert not any(c in log for c in "\r\x1b\x01\x7f")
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
