"""Commit versions in both modes, and the locked module fetch (terrafile-lock: true) end to end with
real git and local bare repositories."""
import hashlib
import os
import signal
import termios
import subprocess
import time
from pathlib import Path

import pytest

from conftest import PROJECT_YAML, strip_log
from test_modules import GIT_ENV, git, make_repo, wait_for

FETCH_FAILED = "[ERROR] Failed to fetch Terraform modules from remote. Aborting."


def rev(repo: Path, what: str) -> str:
    return subprocess.run(["git", "--git-dir", str(repo), "rev-parse", what], env=GIT_ENV,
                          check=True, capture_output=True, text=True).stdout.strip()


def snapshot(directory: Path):
    """Every path below `directory` with its content's digest (or "dir"/"link"), to compare byte for byte."""
    result = {}
    for path in sorted(directory.rglob("*")):
        rel = str(path.relative_to(directory))
        if path.is_symlink():
            result[rel] = "link:" + os.readlink(path)
        elif path.is_dir():
            result[rel] = "dir"
        else:
            result[rel] = hashlib.sha256(path.read_bytes()).hexdigest()
    return result


def log_lines(r):
    return strip_log(r.stderr).splitlines()


def commands(r):
    return [l for l in log_lines(r) if l.startswith("[INFO] Executing command: ")]


@pytest.fixture
def repos(tmp_path):
    root = tmp_path / "repos"
    root.mkdir()
    return {n: make_repo(root, n) for n in ("net", "web", "dns")}


@pytest.fixture
def locked(project, tmp_path, kavrel):
    """The project with terrafile-lock on and a cache of its own; returns the account directory."""
    (project.parent.parent / "project.yaml").write_text(PROJECT_YAML + "terrafile-lock: true\n")
    kavrel.env["XDG_CACHE_HOME"] = str(tmp_path / "cache")
    return project.parent


def terrafile(account: Path, modules):
    (account / "Terrafile").write_text(
        "".join(f"{name}:\n  source: {src}\n  version: {ver}\n" for name, (src, ver) in modules.items()))


def read_lock(account: Path):
    """The lock as name -> {key: value}; the tool writes plain scalars for these values."""
    lock, current = {}, None
    for line in (account / "Terrafile.lock").read_text().splitlines():
        if not line.startswith(" "):
            current = lock.setdefault(line.rstrip(":"), {})
        else:
            key, value = line.strip().split(": ", 1)
            current[key] = value
    return lock


def leftovers(account: Path):
    return [p.name for p in account.iterdir() if any(k in p.name for k in (".kavrel-", ".new-", ".tmp-"))]


def test_default_mode_checks_out_a_commit(kavrel, project, repos):
    account = project.parent
    v1 = rev(repos["net"], "v1")
    terrafile(account, {"net": (repos["net"], v1), "web": (repos["web"], "main")})
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    assert f"[INFO] Executing command: git clone --no-checkout {repos['net']} ../modules/net" in log_lines(r)
    assert f"[INFO] Executing command: git -C ../modules/net checkout -q --detach {v1}" in log_lines(r)
    assert f"[INFO] Executing command: git clone -b main {repos['web']} ../modules/web" in log_lines(r)
    net = account / "modules" / "net"
    assert (net / "v1.txt").exists() and not (net / "main.txt").exists()
    assert rev(net / ".git", "HEAD") == v1
    # A commit the source does not have fails with git's own message.
    terrafile(account, {"net": (repos["net"], "0" * 40)})
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    assert log_lines(r)[-1] == FETCH_FAILED


def test_first_run_writes_the_lock_and_the_second_needs_no_source(kavrel, locked, project, repos):
    account = locked
    (account / "modules" / "stale").mkdir(parents=True)
    v1 = rev(repos["net"], "v1")
    terrafile(account, {"net": (repos["net"], "v1"), "web": (repos["web"], "main"),
                        "pinned": (repos["dns"], rev(repos["dns"], "v1"))})
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    assert read_lock(account) == {
        "net": {"source": str(repos["net"]), "version": "v1", "commit": v1},
        "pinned": {"source": str(repos["dns"]), "version": rev(repos["dns"], "v1"), "commit": rev(repos["dns"], "v1")},
        "web": {"source": str(repos["web"]), "version": "main", "commit": rev(repos["web"], "main")},
    }
    # Shallow, from a file:// URL (a plain path would make git ignore --depth): a branch or tag
    # by a clone at it (its repository made straight in the cache), a commit by a fetch of that
    # commit; objects checked as they arrive.
    cache = Path(kavrel.env["XDG_CACHE_HOME"]) / "kavrel" / "git"
    assert any(c.startswith("[INFO] Executing command: git -c advice.detachedHead=false -c transfer.fsckObjects=true "
                            f"clone -q --depth 1 --no-tags --template= --separate-git-dir={cache}/net-")
               and f".git.clone -b v1 file://{repos['net']} " in c for c in commands(r)), commands(r)
    assert any(f"fetch -q --no-tags --no-write-fetch-head --no-auto-maintenance --depth 1 file://{repos['dns']}" in c
               for c in commands(r))
    modules = account / "modules"
    assert sorted(p.name for p in modules.iterdir()) == ["net", "pinned", "web"]
    assert (modules / "net" / "v1.txt").exists() and not (modules / "net" / "main.txt").exists()
    assert (modules / "web" / "main.txt").exists()
    first = snapshot(modules)
    assert cache.stat().st_mode & 0o777 == 0o700
    assert leftovers(account) == []

    for repo in repos.values():
        repo.chmod(0)  # the second run must not touch the sources at all
    try:
        r = kavrel.run("-u", cwd=project)
    finally:
        for repo in repos.values():
            repo.chmod(0o755)
    assert r.returncode == 0, r.stderr
    assert not any(" fetch " in c or " ls-remote " in c or " clone " in c for c in commands(r))
    assert snapshot(modules) == first


def test_a_moved_tag_keeps_the_locked_commit_and_warns(kavrel, locked, project, repos, tmp_path):
    account = locked
    terrafile(account, {"net": (repos["net"], "v1")})
    assert kavrel.run("-u", cwd=project).returncode == 0
    old = rev(repos["net"], "v1")
    git("tag", "-f", "v1", "main", cwd=repos["net"])
    new = rev(repos["net"], "v1")
    # With the commit cached, the source is not asked: no warning, nothing fetched.
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    assert not any("[WARN]" in l for l in log_lines(r))
    # With an empty cache it is contacted, and says the tag moved.
    r = kavrel.run("-u", cwd=project, env={"XDG_CACHE_HOME": str(tmp_path / "cold")})
    assert r.returncode == 0, r.stderr
    assert (f'[WARN] Module "net": version "v1" now points at {new}, but Terrafile.lock has {old}; '
            "the locked commit is used. Delete the module's entry in Terrafile.lock (or change its "
            "version) to take the new one.") in log_lines(r)
    assert read_lock(account)["net"]["commit"] == old
    assert not (account / "modules" / "net" / "main.txt").exists()
    # An edited version is resolved again.
    terrafile(account, {"net": (repos["net"], "main")})
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    assert read_lock(account)["net"] == {"source": str(repos["net"]), "version": "main", "commit": new}
    assert (account / "modules" / "net" / "main.txt").exists()


@pytest.mark.parametrize("bad", ["no-such-version", "0" * 40])
def test_a_failure_in_the_middle_leaves_everything_as_it_was(kavrel, locked, project, repos, bad):
    account = locked
    terrafile(account, {"net": (repos["net"], "v1"), "web": (repos["web"], "main")})
    assert kavrel.run("-u", cwd=project).returncode == 0
    before, lock_before = snapshot(account / "modules"), (account / "Terrafile.lock").read_bytes()
    terrafile(account, {"dns": (repos["dns"], "v1"), "net": (repos["net"], bad), "web": (repos["web"], "main")})
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    lines = log_lines(r)
    assert lines[-1] == FETCH_FAILED
    assert any(l.startswith('[ERROR] Module "net"') for l in lines)
    assert snapshot(account / "modules") == before
    assert (account / "Terrafile.lock").read_bytes() == lock_before
    assert leftovers(account) == []


SLOW_GIT = """#!/bin/sh
# git, with every clone and fetch held until the test lets it go.
case " $* " in *" fetch "*|*" clone "*)
  touch "$HOLD_DIR/started"
  i=0; while [ ! -e "$HOLD_DIR/release" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done;;
esac
exec /usr/bin/git "$@"
"""


def slow_git(kavrel, tmp_path):
    hold = tmp_path / "hold"
    hold.mkdir()
    wrapper = kavrel.bin / "git"
    wrapper.write_text(SLOW_GIT)
    wrapper.chmod(0o755)
    return hold


def test_an_interrupt_leaves_everything_as_it_was(kavrel, locked, project, repos, tmp_path):
    account = locked
    terrafile(account, {"net": (repos["net"], "v1")})
    assert kavrel.run("-u", cwd=project).returncode == 0
    before, lock_before = snapshot(account / "modules"), (account / "Terrafile.lock").read_bytes()
    terrafile(account, {"dns": (repos["dns"], "v1"), "net": (repos["net"], "v1"), "web": (repos["web"], "main")})
    hold = slow_git(kavrel, tmp_path)
    env = dict(kavrel.env, PWD=str(project), HOLD_DIR=str(hold))
    proc = subprocess.Popen([kavrel.binary, "-u"], cwd=project, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wait_for(lambda: (hold / "started").exists())
    proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=60)
    assert proc.returncode == 1
    assert strip_log(err).splitlines()[-1] == "[ERROR] Interrupted by signal: interrupt. Aborting."
    assert snapshot(account / "modules") == before
    assert (account / "Terrafile.lock").read_bytes() == lock_before
    assert leftovers(account) == []


def test_output_comes_in_whole_blocks_in_module_order(kavrel, locked, project, repos, tmp_path):
    account = locked
    terrafile(account, {"a-dns": (repos["dns"], "v1"), "b-web": (repos["web"], "main"),
                        "c-net": (repos["net"], "v1"), "d-net": (repos["net"], "main")})
    # Both streams on one pipe: the order in which log lines and git's output were written.
    env = dict(kavrel.env, PWD=str(project))
    r = subprocess.run([kavrel.binary, "-u"], cwd=project, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=60)
    assert r.returncode == 0, r.stdout
    lines = strip_log(r.stdout).splitlines()
    fetching = lines.index("[INFO] Fetching Terraform modules at their locked commits.")
    # The source with two modules is resolved first, one block per module: each command followed
    # by its own output (the listing of that version).
    resolving = lines[lines.index("[INFO] Resolving the versions of 2 modules that Terrafile.lock does not hold.") + 1:fetching]
    assert resolving[0].endswith("refs/heads/v1 refs/tags/v1 refs/tags/v1^{}") and resolving[1].endswith("\trefs/tags/v1")
    assert resolving[2].endswith("refs/heads/main refs/tags/main refs/tags/main^{}") and resolving[3].endswith("\trefs/heads/main")
    # Each module's commands stay together, in name order.
    owners = [next(n for n in ("dns", "web", "net") if f"/{n}-" in l or f"/{n}.git" in l)
              for l in lines[fetching + 1:] if l.startswith("[INFO] Executing command: ")]
    assert owners == sorted(owners, key=["dns", "web", "net"].index)
    assert len(set(owners)) == 3


def test_bad_lock_files_are_refused_before_anything_changes(kavrel, locked, project, repos):
    account = locked
    (account / "modules" / "keep").mkdir(parents=True)
    terrafile(account, {"net": (repos["net"], "v1")})
    for text, message in [
        ("net: [\n", "[ERROR] Failed to parse " + str(account / "Terrafile.lock") + " yaml: "),
        ("net:\n  source: x\n  version: v1\n",
         f'[ERROR] {account / "Terrafile.lock"}: the entry of module "net" has no commit. Delete the entry'),
    ]:
        (account / "Terrafile.lock").write_text(text)
        r = kavrel.run("-u", cwd=project)
        assert r.returncode == 1
        assert message in strip_log(r.stderr)
        assert not commands(r)
        assert (account / "Terrafile.lock").read_text() == text
        assert sorted(p.name for p in (account / "modules").iterdir()) == ["keep"]


def test_two_runs_take_turns(kavrel, locked, project, repos, tmp_path):
    account = locked
    terrafile(account, {"net": (repos["net"], "v1"), "web": (repos["web"], "main")})
    hold = slow_git(kavrel, tmp_path)

    def start():
        env = dict(kavrel.env, PWD=str(project), HOLD_DIR=str(hold))
        return subprocess.Popen([kavrel.binary, "-u"], cwd=project, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    first = start()
    wait_for(lambda: (hold / "started").exists())
    second = start()
    waiting = f"[INFO] Another module fetch holds {account / 'Terrafile'}; waiting for it to finish."
    log = b""
    while waiting.encode() not in log:
        chunk = second.stderr.read1(4096)
        assert chunk, strip_log(log)
        log += chunk
    (hold / "release").touch()
    assert first.wait(timeout=60) == 0
    assert second.wait(timeout=60) == 0
    second_log = strip_log(log + second.stderr.read())
    assert " fetch -q " not in second_log and " clone " not in second_log  # the cache is filled
    assert sorted(p.name for p in (account / "modules").iterdir()) == ["net", "web"]
    assert leftovers(account) == []


def test_a_module_behind_a_committed_link_is_refused(kavrel, locked, project, tmp_path):
    from test_modules import make_repo_with_link  # noqa: PLC0415
    account = locked
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "marker").write_text("keep\n")
    linked = make_repo_with_link(tmp_path / "repos", "a", outside)
    terrafile(account, {"a": (linked, "main"), "a/link/pwn": (linked, "main")})
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    assert any(l.startswith('[ERROR] Module "a/link/pwn" would be placed outside the modules directory: ')
               for l in log_lines(r))
    assert sorted(p.name for p in outside.iterdir()) == ["marker"]
    assert not (account / "modules").exists() and leftovers(account) == []


COUNTING_GIT = """#!/bin/sh
# git, with every clone waiting for an interrupt and noting how many it got.
case " $* " in *" clone "*)
  seen=0
  trap 'seen=$((seen+1))' INT
  touch "$HOLD_DIR/ready-$$"
  i=0; while [ $seen -eq 0 ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
  sleep 0.3
  echo $seen > "$HOLD_DIR/seen-$$"
  exit 130;;
esac
exec /usr/bin/git "$@"
"""


@pytest.mark.usefixtures("pty_available")
def test_ctrl_c_on_the_terminal_reaches_each_git_once(kavrel, locked, project, repos, tmp_path):
    from test_terminal import OnTerminal  # noqa: PLC0415
    account = locked
    terrafile(account, {"net": (repos["net"], "v1")})
    assert kavrel.run("-u", cwd=project).returncode == 0
    before = snapshot(account / "modules")
    terrafile(account, {n: (repos[n], "v1") for n in ("dns", "net", "web")})
    (account / "Terrafile.lock").unlink()
    hold = tmp_path / "hold"
    hold.mkdir()
    wrapper = kavrel.bin / "git"
    wrapper.write_text(COUNTING_GIT)
    wrapper.chmod(0o755)
    run = OnTerminal(kavrel, project, {"HOLD_DIR": str(hold), "XDG_CACHE_HOME": str(tmp_path / "c2")}, "-u")
    wait_for(lambda: len(list(hold.glob("ready-*"))) == 3)
    assert os.tcgetpgrp(run.master) != run.proc.pid  # the gits' group holds the terminal
    run.type(termios.tcgetattr(run.master)[6][termios.VINTR])
    assert run.finish() == 1, run.seen
    assert [p.read_text() for p in hold.glob("seen-*")] == ["1\n"] * 3
    assert b"[ERROR] Interrupted by signal: interrupt. Aborting.\r\n" in run.seen
    assert snapshot(account / "modules") == before
    assert leftovers(account) == []


def test_sha256_repositories_in_both_modes(kavrel, project, tmp_path):
    work, bare = tmp_path / "s256-work", tmp_path / "s256.git"
    git("init", "-q", "--object-format=sha256", "-b", "main", str(work), cwd=tmp_path)
    (work / "a.txt").write_text("a\n")
    git("add", ".", cwd=work)
    git("commit", "-q", "-m", "one", cwd=work)
    git("clone", "-q", "--bare", str(work), str(bare), cwd=tmp_path)
    commit = rev(bare, "main")
    assert len(commit) == 64
    account = project.parent
    terrafile(account, {"pinned": (bare, commit), "branch": (bare, "main")})
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    assert rev(account / "modules" / "pinned" / ".git", "HEAD") == commit
    (project.parent.parent / "project.yaml").write_text(PROJECT_YAML + "terrafile-lock: true\n")
    r = kavrel.run("-u", cwd=project, env={"XDG_CACHE_HOME": str(tmp_path / "cache")})
    assert r.returncode == 0, r.stderr
    assert {e["commit"] for e in read_lock(account).values()} == {commit}
    assert (account / "modules" / "pinned" / "a.txt").read_text() == "a\n"
