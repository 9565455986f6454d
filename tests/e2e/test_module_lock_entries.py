"""What Terrafile.lock may hold: commits only (an annotated tag peeled to its commit), no entry that
contradicts a commit written in the Terrafile, no key twice. End to end with real git."""
from pathlib import Path

import pytest

from conftest import strip_log
from test_modules import git
from test_modules_locked import (FETCH_FAILED, commands, leftovers, locked, log_lines, read_lock,  # noqa: F401
                                 repos, rev, snapshot, terrafile)


def make_annotated_repo(root: Path) -> Path:
    """A bare repository whose v1 is an annotated tag (a tag object) on the first commit."""
    work = root / "tagged-work"
    work.mkdir(parents=True)
    git("init", "-q", "-b", "main", cwd=work)
    (work / "v1.txt").write_text("v1\n")
    git("add", ".", cwd=work)
    git("commit", "-q", "-m", "v1", cwd=work)
    git("tag", "-a", "-m", "release v1", "v1", cwd=work)
    (work / "main.txt").write_text("main\n")
    git("add", ".", cwd=work)
    git("commit", "-q", "-m", "main", cwd=work)
    bare = root / "tagged.git"
    git("clone", "-q", "--bare", str(work), str(bare), cwd=root)
    return bare


@pytest.mark.parametrize("shared", [False, True], ids=["one-module", "two-modules-one-source"])
def test_an_annotated_tag_is_locked_as_its_commit(kavrel, locked, project, tmp_path, shared):
    account = locked
    tagged = make_annotated_repo(tmp_path / "repos")
    tag_object, commit = rev(tagged, "v1"), rev(tagged, "v1^{commit}")
    assert tag_object != commit
    modules = {"net": (tagged, "v1")}
    if shared:  # resolved with ls-remote rather than by the clone
        modules["net-main"] = (tagged, "main")
    terrafile(account, modules)
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    assert read_lock(account)["net"]["commit"] == commit
    assert (account / "modules" / "net" / "v1.txt").exists()
    assert not (account / "modules" / "net" / "main.txt").exists()


def test_a_lock_entry_that_names_a_tag_object_is_refused(kavrel, locked, project, tmp_path):
    account = locked
    tagged = make_annotated_repo(tmp_path / "repos")
    tag_object = rev(tagged, "v1")
    terrafile(account, {"net": (tagged, "v1")})
    assert kavrel.run("-u", cwd=project).returncode == 0
    before = snapshot(account / "modules")
    lock = (account / "Terrafile.lock").read_text().replace(rev(tagged, "v1^{commit}"), tag_object)
    (account / "Terrafile.lock").write_text(lock)
    for cache in ("warm", "cold"):
        env = {"XDG_CACHE_HOME": str(tmp_path / "cold-cache")} if cache == "cold" else {}
        r = kavrel.run("-u", cwd=project, env=env)
        assert r.returncode == 1, r.stderr
        lines = log_lines(r)
        assert (f'[ERROR] Module "net": Terrafile.lock has {tag_object}, which is a tag, not a commit. '
                "Delete the module's entry in Terrafile.lock to resolve it again.") in lines, cache
        assert lines[-1] == FETCH_FAILED
        assert snapshot(account / "modules") == before
        assert (account / "Terrafile.lock").read_text() == lock
        assert leftovers(account) == []


def test_a_commit_in_the_terrafile_is_not_overridden_by_the_lock(kavrel, locked, project, repos):
    account = locked
    v1, main = rev(repos["net"], "v1"), rev(repos["net"], "main")
    terrafile(account, {"net": (repos["net"], v1)})
    assert kavrel.run("-u", cwd=project).returncode == 0
    before = snapshot(account / "modules")
    lock = (account / "Terrafile.lock").read_text().replace(f"commit: {v1}", f"commit: {main}")
    (account / "Terrafile.lock").write_text(lock)
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    assert log_lines(r)[-1] == (
        f'[ERROR] Module "net": the Terrafile asks for commit {v1}, but Terrafile.lock has {main}. '
        "Delete the module's entry in Terrafile.lock (or write the commit you want in the Terrafile). Aborting.")
    assert not commands(r)
    assert snapshot(account / "modules") == before
    assert (account / "Terrafile.lock").read_text() == lock


ENTRY = "  source: {src}\n  version: v1\n  commit: {commit}\n"


@pytest.mark.parametrize("text,line,key", [
    ("net:\n" + ENTRY + "net:\n" + ENTRY, 5, "net"),
    ("net:\n" + ENTRY + "  commit: {other}\n", 5, "commit"),
    ("net: {{source: {src}, source: {src}, version: v1, commit: {commit}}}\n", 1, "source"),
], ids=["module-twice", "commit-twice", "source-twice-in-a-flow-mapping"])
def test_a_key_given_twice_in_the_lock_is_refused(kavrel, locked, project, repos, text, line, key):
    account = locked
    (account / "modules" / "keep").mkdir(parents=True)
    terrafile(account, {"net": (repos["net"], "v1")})
    text = text.format(src=repos["net"], commit=rev(repos["net"], "v1"), other=rev(repos["net"], "main"))
    (account / "Terrafile.lock").write_text(text)
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    assert log_lines(r)[-1] == (
        f'[ERROR] {account / "Terrafile.lock"}: line {line}: the key "{key}" is given twice. Fix the file or '
        "delete it (every module is then resolved again). Aborting.")
    assert not commands(r)
    assert (account / "Terrafile.lock").read_text() == text
    assert sorted(p.name for p in (account / "modules").iterdir()) == ["keep"]
