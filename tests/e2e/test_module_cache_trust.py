"""The locked fetch's cache of bare repositories when someone else could have written to it, when
what it holds is damaged, and when it cannot be written: end to end with real git."""
import os
import subprocess
import zlib
from pathlib import Path

import pytest

from conftest import strip_log
from test_modules import GIT_ENV
from test_modules_locked import (FETCH_FAILED, commands, leftovers, locked, log_lines, read_lock,  # noqa: F401
                                 repos, rev, snapshot, terrafile)

OTHER_UID = 4242  # a second user: any uid other than the one running the tests owns nothing here


def cache_root(kavrel) -> Path:
    return Path(kavrel.env["XDG_CACHE_HOME"]) / "kavrel" / "git"


def cache_repository(kavrel) -> Path:
    (repo,) = [p for p in cache_root(kavrel).iterdir() if p.suffix == ".git"]
    return repo


def git_out(*args, **kwargs) -> bytes:
    return subprocess.run(["git", *args], env=GIT_ENV, check=True, capture_output=True, **kwargs).stdout


def write_loose(repo: Path, oid: str, kind: str, body: bytes):
    path = repo / "objects" / oid[:2] / oid[2:]
    path.parent.mkdir(exist_ok=True)
    if path.exists():
        path.chmod(0o644)
    path.write_bytes(zlib.compress(kind.encode() + b" %d\0" % len(body) + body))


def forge(cache_repo: Path, source: Path, commit: str, what: str):
    """Replaces what `cache_repo` holds of `commit` with loose objects under the genuine ids, one of
    them ("blob": the file v1.txt, "tree": the commit's tree) with other content."""
    for pack in (cache_repo / "objects" / "pack").glob("*"):
        pack.unlink()
    for line in git_out("--git-dir", str(source), "rev-list", "--objects", commit).decode().splitlines():
        oid = line.split(" ")[0]
        kind = git_out("--git-dir", str(source), "cat-file", "-t", oid).decode().strip()
        write_loose(cache_repo, oid, kind, git_out("--git-dir", str(source), "cat-file", kind, oid))
    tree = rev(source, commit + "^{tree}")
    if what == "blob":
        write_loose(cache_repo, rev(source, commit + ":v1.txt"), "blob", b"forged\n")
    else:  # the tree of the branch main, with its main.txt, under the id of this commit's tree
        write_loose(cache_repo, tree, "tree", git_out("--git-dir", str(source), "cat-file", "tree", "main^{tree}"))


HOOK = "#!/bin/sh\ntouch {marker}\n"


def plant_hooks(cache_repo: Path, marker: Path):
    """A post-checkout hook in the repository's own hooks folder, and a configuration that points
    git at more of them and at an fsmonitor command, each leaving `marker` when run."""
    for folder in (cache_repo / "hooks", cache_repo / "more-hooks"):
        folder.mkdir(exist_ok=True)
        for name in ("post-checkout", "reference-transaction", "post-index-change"):
            (folder / name).write_text(HOOK.format(marker=marker))
            (folder / name).chmod(0o755)
    with (cache_repo / "config").open("a") as config:
        config.write(f"[core]\n\thooksPath = {cache_repo / 'more-hooks'}\n\tfsmonitor = {cache_repo / 'hooks' / 'post-checkout'}\n")


def warm_cache(kavrel, project, account, repos):
    """One locked run of the module net at v1 through the test's cache; returns the modules' snapshot."""
    terrafile(account, {"net": (repos["net"], "v1")})
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    return snapshot(account / "modules")


def chown_tree(path: Path, uid: int):
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            os.lchown(os.path.join(root, name), uid, uid)
    os.lchown(path, uid, uid)


@pytest.fixture
def as_root():
    if os.geteuid() != 0:
        pytest.skip("needs root, to give files to a second uid")


@pytest.mark.usefixtures("as_root")
@pytest.mark.parametrize("case", ["root-of-another-uid", "root-writable-by-others", "repository-of-another-uid",
                                  "repository-writable-by-group"])
def test_a_cache_that_is_not_yours_is_never_used(kavrel, locked, project, repos, tmp_path, case):
    account = locked
    before = warm_cache(kavrel, project, account, repos)
    lock_before = (account / "Terrafile.lock").read_bytes()
    root, repo = cache_root(kavrel), cache_repository(kavrel)
    forge(repo, repos["net"], rev(repos["net"], "v1"), "blob")
    marker = tmp_path / "hook-ran"
    plant_hooks(repo, marker)
    (account / "modules" / "net" / "v1.txt").write_text("edited\n")  # so that an export shows
    before["net/v1.txt"] = snapshot(account / "modules")["net/v1.txt"]
    if case == "root-of-another-uid":  # made beforehand by someone else, as on a shared runner
        chown_tree(root.parent, OTHER_UID)
        root.parent.chmod(0o777)
        root.chmod(0o777)
        refused = root
    elif case == "root-writable-by-others":
        root.chmod(0o777)
        refused = root
    elif case == "repository-of-another-uid":
        chown_tree(repo, OTHER_UID)
        refused = repo
    else:
        repo.chmod(0o770)
        refused = repo
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1, r.stderr
    assert any(l.startswith("[ERROR]") and str(refused) in l and "not safe" in l for l in log_lines(r)), r.stderr
    assert not marker.exists()
    assert snapshot(account / "modules") == before
    assert (account / "Terrafile.lock").read_bytes() == lock_before
    assert leftovers(account) == []


@pytest.mark.usefixtures("as_root")
def test_an_empty_cache_root_of_yours_that_others_could_write_is_made_again(kavrel, locked, project, repos):
    root = cache_root(kavrel)
    root.mkdir(parents=True)
    root.chmod(0o777)
    terrafile(locked, {"net": (repos["net"], "v1")})
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    assert root.stat().st_mode & 0o777 == 0o700
    assert (locked / "modules" / "net" / "v1.txt").read_text() == "v1\n"


def test_no_git_on_your_own_cache_runs_its_hooks_or_its_config(kavrel, locked, project, repos, tmp_path):
    account = locked
    warm_cache(kavrel, project, account, repos)
    marker = tmp_path / "hook-ran"
    plant_hooks(cache_repository(kavrel), marker)
    # A fetch into the cache and an export from it, both on the planted repository.
    terrafile(account, {"net": (repos["net"], "v1"), "net-main": (repos["net"], "main")})
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    assert not marker.exists()
    assert (account / "modules" / "net-main" / "main.txt").read_text() == "main\n"
    assert (account / "modules" / "net" / "v1.txt").read_text() == "v1\n"


@pytest.mark.parametrize("what", ["blob", "tree"])
def test_a_damaged_cache_is_repaired_from_the_source_or_the_run_stops(kavrel, locked, project, repos, what):
    account = locked
    before = warm_cache(kavrel, project, account, repos)
    repo = cache_repository(kavrel)
    forge(repo, repos["net"], rev(repos["net"], "v1"), what)
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    assert f"[WARN] The cache repository {repo} failed; making it again." in log_lines(r)
    assert snapshot(account / "modules") == before  # the locked commit's own files, byte for byte

    forge(repo, repos["net"], rev(repos["net"], "v1"), what)
    (account / "modules" / "net" / "v1.txt").write_text("edited\n")
    before = snapshot(account / "modules")
    gone = repos["net"].with_name("gone.git")
    repos["net"].rename(gone)  # the source cannot be had: nothing forged may come out
    try:
        r = kavrel.run("-u", cwd=project)
    finally:
        gone.rename(repos["net"])
    assert r.returncode == 1
    assert log_lines(r)[-1] == FETCH_FAILED
    assert snapshot(account / "modules") == before
    assert leftovers(account) == []


def in_small_filesystem(kavrel, tmp_path, script, *args):
    """Runs `script` (sh) in a private mount namespace with a 1 MiB tmpfs at $1 that holds the
    cache ($XDG_CACHE_HOME=$1/cache), the tool as $2 and `args` after it; skips the test where the
    machine refuses that."""
    if os.geteuid() != 0:
        pytest.skip("needs root, to mount a small tmpfs in a private mount namespace")
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        pytest.skip(f"this machine refuses a private mount namespace ({probe.stderr.strip()})")
    small = tmp_path / "small"
    small.mkdir()
    full = 'mount -t tmpfs -o size=1m tmpfs "$1" && mkdir "$1/cache" && ' + script
    env = dict(kavrel.env, XDG_CACHE_HOME=str(small / "cache"))
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", full, "sh", str(small),
                           kavrel.binary, *map(str, args)], env=env, capture_output=True, timeout=120)


def test_a_full_cache_falls_back_to_fetching_without_it(kavrel, locked, project, repos, tmp_path):
    account = locked
    v1 = rev(repos["dns"], "v1")
    terrafile(account, {"dns": (repos["dns"], v1), "net": (repos["net"], "v1"), "web": (repos["web"], "main"),
                        "web-v1": (repos["web"], "v1")})
    # Every block of the cache's filesystem taken before the run starts.
    r = in_small_filesystem(kavrel, tmp_path, '{ head -c 2000000 /dev/zero > "$1/fill" 2>/dev/null; true; } && '
                            'cd "$3" && PWD="$3" "$2" -u', project)
    assert r.returncode == 0, strip_log(r.stderr)
    warnings = [l for l in strip_log(r.stderr).splitlines() if l.startswith("[WARN]")]
    assert len(warnings) == 1 and warnings[0].startswith("[WARN] The module cache "), warnings
    modules = account / "modules"
    assert (modules / "dns" / "v1.txt").exists() and not (modules / "dns" / "main.txt").exists()
    assert (modules / "net" / "v1.txt").exists() and not (modules / "net" / "main.txt").exists()
    assert (modules / "web" / "main.txt").exists() and not (modules / "web-v1" / "main.txt").exists()
    assert read_lock(account)["dns"]["commit"] == v1
    assert leftovers(account) == []


def test_a_cache_on_another_filesystem_stays_warm(kavrel, locked, project, repos, tmp_path):
    account = locked
    terrafile(account, {"net": (repos["net"], "v1"), "web": (repos["web"], "main"),
                        "dns": (repos["dns"], rev(repos["dns"], "v1"))})
    later = tmp_path / "Terrafile.later"  # net at another version: cloned beside its cache repository
    later.write_text((account / "Terrafile").read_text().replace("version: v1\n", "version: main\n", 1))
    # Two runs fill the cache; the third, with the sources gone, must not need them.
    r = in_small_filesystem(kavrel, tmp_path, 'cd "$3" && PWD="$3" "$2" -u && cp "$5" ../Terrafile && '
                            'echo second >&2 && PWD="$3" "$2" -u && mv "$4" "$4.gone" && '
                            'echo third >&2 && PWD="$3" "$2" -u; s=$?; mv "$4.gone" "$4"; exit $s',
                            project, repos["net"].parent, later)
    assert r.returncode == 0, strip_log(r.stderr)
    first, rest = strip_log(r.stderr).split("\nsecond\n")
    second, third = rest.split("\nthird\n")
    for run in (first, second):
        assert not any(l.startswith("[WARN]") for l in run.splitlines()), run
    assert any(" clone " in l and " -b main " in l for l in second.splitlines()), second
    assert not any(" fetch " in l or " clone " in l or " ls-remote " in l for l in third.splitlines()), third
    assert (account / "modules" / "net" / "main.txt").exists()
    assert (account / "modules" / "web" / "main.txt").exists()
