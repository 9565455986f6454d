"""Module names that cannot be folder names, refused in both modes before anything changes; and the
leftovers of a locked fetch that was killed, removed by the next one. End to end with real git."""
import os

import pytest

from conftest import PROJECT_YAML
from test_modules_locked import commands, leftovers, log_lines, repos, terrafile  # noqa: F401


def quoted(name: str) -> str:
    """The name as a double-quoted YAML key."""
    return '"' + name.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r") + '"'


@pytest.mark.parametrize("locked", [False, True], ids=["default", "locked"])
@pytest.mark.parametrize("name,shown,why", [
    ("", '""', "it is empty"),
    ("x\ny", '"x\\ny"', "it holds a line end"),
    ("x\r", '"x\\r"', "it holds a line end"),
    (".git", '".git"', 'it has the part ".git"'),
    ("sub/.GIT", '"sub/.GIT"', 'it has the part ".GIT"'),
    (".", '"."', 'it has the part "."'),
    ("sub/.", '"sub/."', 'it has the part "."'),
    ("/net", '"/net"', "it has an empty part"),
    ("a//b", '"a//b"', "it has an empty part"),
    ("net/", '"net/"', "it has an empty part"),
])
def test_names_that_cannot_be_folders_are_refused_before_anything_changes(kavrel, project, repos, locked, name,
                                                                          shown, why):
    account = project.parent
    if locked:
        (account.parent / "project.yaml").write_text(PROJECT_YAML + "terrafile-lock: true\n")
    (account / "modules" / "keep").mkdir(parents=True)
    (account / "Terrafile").write_text(
        f"{quoted(name)}:\n  source: {repos['net']}\n  version: v1\nweb:\n  source: {repos['web']}\n  version: main\n")
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    assert log_lines(r)[-1] == f"[ERROR] Module name {shown} cannot be a folder name: {why}. Aborting."
    assert not commands(r)
    assert sorted(p.name for p in (account / "modules").iterdir()) == ["keep"]
    assert not (account / "Terrafile.lock").exists()


def test_a_killed_runs_leftovers_are_removed_by_the_next_run(kavrel, project, repos, tmp_path):
    account = project.parent
    (account.parent / "project.yaml").write_text(PROJECT_YAML + "terrafile-lock: true\n")
    kavrel.env["XDG_CACHE_HOME"] = str(tmp_path / "cache")
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "marker").write_text("keep\n")
    # What SIGKILL leaves: the work folder beside the modules folder, and the lock's temporary file.
    (account / ".modules.kavrel-Ab12Cd" / "new" / "net").mkdir(parents=True)
    (account / ".modules.kavrel-Ab12Cd" / "new" / "net" / "v1.txt").write_text("v1\n")
    (account / ".modules.kavrel-Zz99Yy").symlink_to(outside)  # removed as a link, never followed
    (account / ".modules.new-Xy12Zw" / "new").mkdir(parents=True)
    (account / "Terrafile.lock.tmp-Qq11Ww").write_text("net: {}\n")
    # Not of that kind: kept.
    for other in (".modules.kavrel-toolong1", ".web.kavrel-Ab12Cd", "modules.kavrel-Ab12Cd"):
        (account / other).mkdir()
    terrafile(account, {"net": (repos["net"], "v1")})
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    assert sorted(p.name for p in account.iterdir() if any(k in p.name for k in ("kavrel", ".new-", ".tmp-"))) == [
        ".modules.kavrel-toolong1", ".web.kavrel-Ab12Cd", "modules.kavrel-Ab12Cd"]
    # Named as the modules folder is (relative to the working directory), the lock as its path.
    for gone in ("../.modules.kavrel-Ab12Cd", "../.modules.kavrel-Zz99Yy", "../.modules.new-Xy12Zw",
                 account / "Terrafile.lock.tmp-Qq11Ww"):
        assert f"[INFO] Removed {gone}, left by a module fetch that did not finish." in log_lines(r)
    assert sorted(os.listdir(outside)) == ["marker"]
    assert (account / "modules" / "net" / "v1.txt").exists()
