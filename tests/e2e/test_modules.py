"""The module fetch (-u) end to end with real git, rm and mkdir and local bare repositories."""
import subprocess
import time
from pathlib import Path

import pytest

from conftest import strip_log, write_settings

GIT_ENV = {
    "GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@example.invalid",
    "GIT_COMMITTER_NAME": "t", "GIT_COMMITTER_EMAIL": "t@example.invalid",
    "GIT_CONFIG_NOSYSTEM": "1", "HOME": "/nonexistent", "PATH": "/usr/bin:/bin",
}


def git(*args, cwd):
    subprocess.run(["git", *args], cwd=cwd, env=GIT_ENV, check=True, capture_output=True)


def make_repo(root: Path, name: str) -> Path:
    """A bare repository with branch main (file main.txt) and tag v1 (file v1.txt)."""
    work = root / f"{name}-work"
    work.mkdir(parents=True)
    git("init", "-q", "-b", "main", cwd=work)
    (work / "v1.txt").write_text("v1\n")
    git("add", ".", cwd=work)
    git("commit", "-q", "-m", "v1", cwd=work)
    git("tag", "v1", cwd=work)
    (work / "main.txt").write_text("main\n")
    git("add", ".", cwd=work)
    git("commit", "-q", "-m", "main", cwd=work)
    bare = root / f"{name}.git"
    git("clone", "-q", "--bare", str(work), str(bare), cwd=root)
    return bare


@pytest.fixture
def repos(tmp_path):
    root = tmp_path / "repos"
    root.mkdir()
    return {n: make_repo(root, n) for n in ("net", "web")}


def log_lines(r):
    return strip_log(r.stderr).splitlines()


CLEANING = [
    "[INFO] Cleaning up old Terraform modules.",
    "[INFO] Executing command: rm -rf ../modules",
    "[INFO] Creating Terraform modules directory (if not present already).",
    "[INFO] Executing command: mkdir -p ../modules",
    "[INFO] Fetching Terraform modules and updating existing ones.",
]
MFA_LINE = "[INFO] No mfa device id is set in the env. Set `MFA_DEVICE_ID` in your environment if you want to use one."


def test_clones_every_module_at_its_version(kavrel, project, repos):
    account = project.parent
    (account / "modules" / "stale").mkdir(parents=True)
    (account / "Terrafile").write_text(
        f"net:\n  source: {repos['net']}\n  version: v1\nweb:\n  source: {repos['web']}\n  version: main\n"
    )
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    lines = log_lines(r)
    assert lines[:6] == [MFA_LINE] + CLEANING
    clones = sorted(lines[6:])
    assert clones == sorted(
        [
            f"[INFO] Executing command: git clone -b v1 {repos['net']} ../modules/net",
            f"[INFO] Executing command: git clone -b main {repos['web']} ../modules/web",
        ]
    )
    modules = account / "modules"
    assert sorted(p.name for p in modules.iterdir()) == ["net", "web"]
    assert (modules / "net" / "v1.txt").exists() and not (modules / "net" / "main.txt").exists()
    assert (modules / "web" / "main.txt").exists()
    assert kavrel.terraform_calls() == []


@pytest.mark.parametrize("content", ["", "# nothing\n", "---\n"])
def test_empty_terrafile_recreates_empty_directory(kavrel, project, content):
    account = project.parent
    (account / "modules" / "stale").mkdir(parents=True)
    (account / "Terrafile").write_text(content)
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 0, r.stderr
    assert log_lines(r) == [MFA_LINE] + CLEANING
    assert list((account / "modules").iterdir()) == []


@pytest.mark.parametrize(
    "content,message",
    [
        ("- a\n", "[ERROR] Failed to parse Terrafile yaml: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into map[string]tf_helper.Module"),
        ("net: text\n", "[ERROR] Failed to parse Terrafile yaml: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `text` into tf_helper.Module"),
        ("net: {source: [x]\n", None),
    ],
)
def test_malformed_terrafile_leaves_modules_untouched(kavrel, project, content, message):
    account = project.parent
    (account / "modules" / "keep").mkdir(parents=True)
    (account / "Terrafile").write_text(content)
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    lines = strip_log(r.stderr)
    assert lines.startswith(MFA_LINE + "\n[ERROR] Failed to parse Terrafile yaml: yaml: ")
    if message:
        assert lines == MFA_LINE + "\n" + message + "\n"
    assert (account / "modules" / "keep").is_dir()


def test_missing_terrafile(kavrel, project):
    (project.parent / "modules" / "keep").mkdir(parents=True)
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    assert log_lines(r) == [
        MFA_LINE,
        f"[ERROR] File does not exist or not accessible:  open {project.parent}/Terrafile: no such file or directory",
    ]
    assert (project.parent / "modules" / "keep").is_dir()


def test_failing_clone_stops(kavrel, project, repos):
    (project.parent / "Terrafile").write_text(f"net:\n  source: {repos['net']}\n  version: no-such-branch\n")
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    lines = log_lines(r)
    assert lines[-2:] == [
        "Error waiting for Command: git, Error: exit status 128",
        "[ERROR] Failed to fetch Terraform modules from remote. Aborting.",
    ]
    assert b"no-such-branch" in r.stdout  # git's own explanation is relayed to standard output


@pytest.mark.parametrize("levels,terrafile_at,modules_at", [(1, ".", "modules"), (3, "../..", "../../modules")])
def test_levels_place_terrafile_and_modules(kavrel, tmp_path, repos, levels, terrafile_at, modules_at):
    env_dir = tmp_path / "shop" / "shop-dev" / "staging"
    env_dir.mkdir(parents=True)
    root = env_dir.joinpath(*[".."] * levels).resolve()
    (root / "project.yaml").write_text("project: shop\n")
    write_settings(kavrel.home, levels=levels)
    (env_dir / terrafile_at / "Terrafile").write_text(f"net:\n  source: {repos['net']}\n  version: v1\n")
    r = kavrel.run("-u", cwd=env_dir)
    assert r.returncode == 0, r.stderr
    assert f"[INFO] Executing command: rm -rf {modules_at}" in log_lines(r)
    assert (env_dir / modules_at / "net" / "v1.txt").exists()


@pytest.mark.parametrize(
    "levels,modules,expected",
    [
        (0, "modules", "[ERROR] The levels setting must be at least 1 to fetch modules, found 0. Set it with -c. Aborting."),
        (-1, "modules", None),  # refused when the project file path is built
        (2, '""', "[ERROR] The tf_modules_dir setting is empty, so the modules directory would be a parent of the working directory. Set it with -c. Aborting."),
        (2, "..", '[ERROR] The modules directory "../.." is the working directory or one of its parents and will not be removed. Check tf_modules_dir and levels in your settings (-c). Aborting.'),
        (1, ".", '[ERROR] The modules directory "." is the working directory or one of its parents and will not be removed. Check tf_modules_dir and levels in your settings (-c). Aborting.'),
        (2, "staging/", '[ERROR] The modules directory "../staging/" is the working directory or one of its parents and will not be removed. Check tf_modules_dir and levels in your settings (-c). Aborting.'),
        (1, "-rf", '[ERROR] The modules directory "-rf" begins with "-" and would be read as an option. Aborting.'),
    ],
)
def test_unsafe_settings_are_refused_before_anything_runs(kavrel, tmp_path, levels, modules, expected):
    env_dir = tmp_path / "p" / "shop" / "shop-dev" / "staging"
    env_dir.mkdir(parents=True)
    for d in [env_dir, env_dir.parent, env_dir.parent.parent]:
        (d / "project.yaml").write_text("project: shop\n")
        (d / "Terrafile").write_text("")
    write_settings(kavrel.home, levels=levels, modules=modules)
    r = kavrel.run("-u", cwd=env_dir)
    assert r.returncode == 1
    lines = log_lines(r)
    if expected is None:
        assert lines == ["[ERROR] The levels setting must not be negative, found -1. Set it with -c. Aborting."]
    else:
        assert lines[-1] == expected
    assert not any("Executing command" in l for l in lines)
    assert env_dir.is_dir()


def test_module_source_that_looks_like_an_option_is_refused(kavrel, project):
    (project.parent / "modules" / "keep").mkdir(parents=True)
    (project.parent / "Terrafile").write_text("evil:\n  source: --upload-pack=touch /tmp/x\n  version: main\n")
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    assert log_lines(r)[-1] == (
        '[ERROR] Module "evil" has a source beginning with "-", which git would read as an option: '
        '"--upload-pack=touch /tmp/x". Aborting.'
    )
    assert (project.parent / "modules" / "keep").is_dir()


def test_modules_need_no_aws(kavrel, project, repos):
    # A broken AWS profile does not matter: -u makes no connection.
    (project.parent / "Terrafile").write_text(f"net:\n  source: {repos['net']}\n  version: v1\n")
    r = kavrel.run("-u", "-a", cwd=project, env={"AWS_SHARED_CREDENTIALS_FILE": "/nonexistent"})
    assert r.returncode == 0, r.stderr
    assert "Using aws shared credentials profile" not in strip_log(r.stderr)
    assert kavrel.terraform_calls() == []


def make_repo_with_link(root: Path, name: str, link_target: Path) -> Path:
    """A bare repository whose branch main commits a symbolic link `link` to `link_target`."""
    work = root / f"{name}-work"
    work.mkdir(parents=True)
    git("init", "-q", "-b", "main", cwd=work)
    (work / "link").symlink_to(link_target)
    git("add", ".", cwd=work)
    git("commit", "-q", "-m", "link", cwd=work)
    bare = root / f"{name}.git"
    git("clone", "-q", "--bare", str(work), str(bare), cwd=root)
    return bare


@pytest.mark.parametrize(
    "case,levels,modules,expected",
    [
        ("absolute", 1, "{outside}", '[ERROR] The tf_modules_dir setting "{outside}" is an absolute path; it must name a directory inside the project. Set it with -c. Aborting.'),
        ("absolute", 2, "{outside}", '[ERROR] The tf_modules_dir setting "{outside}" is an absolute path; it must name a directory inside the project. Set it with -c. Aborting.'),
        ("dotdot", 2, "../../outside", '[ERROR] The tf_modules_dir setting "../../outside" contains ".."; it must name a directory inside the project. Set it with -c. Aborting.'),
        ("dotdot", 2, "sub/../../../outside", '[ERROR] The tf_modules_dir setting "sub/../../../outside" contains ".."; it must name a directory inside the project. Set it with -c. Aborting.'),
        ("slash-link", 2, "modules/", None),
        ("slash-link", 2, "modules//", None),
        ("committed-link", 2, "modules", '[ERROR] Module "a/link/pwn" would be cloned outside the modules directory: "../modules/a/link/pwn" leads to "{outside}". Aborting.'),
    ],
)
def test_modules_directory_stays_inside_the_project(kavrel, tmp_path, project, case, levels, modules, expected):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "marker").write_text("keep\n")
    account = project.parent
    write_settings(kavrel.home, levels=levels, modules=modules.format(outside=outside))
    terrafile_dir = account if levels == 2 else project
    (account / "project.yaml").write_text("project: shop\n")  # where levels 1 looks for it
    terrafile = ""
    if case == "slash-link":
        (account / "modules").symlink_to(outside)
    if case == "committed-link":
        linked = make_repo_with_link(tmp_path / "repos", "a", outside)
        terrafile = f"a:\n  source: {linked}\n  version: main\na/link/pwn:\n  source: {linked}\n  version: main\n"
    (terrafile_dir / "Terrafile").write_text(terrafile)
    r = kavrel.run("-u", cwd=project)
    lines = log_lines(r)
    if expected is None:
        assert r.returncode == 0, r.stderr
        assert "[INFO] Executing command: rm -rf ../modules" in lines
        assert (account / "modules").is_dir() and not (account / "modules").is_symlink()
    else:
        assert r.returncode == 1
        assert lines[-1] == expected.format(outside=outside)
        if case != "committed-link":
            assert not any("Executing command" in l for l in lines)
    assert sorted(p.name for p in outside.iterdir()) == ["marker"]
    assert (outside / "marker").read_text() == "keep\n"


@pytest.mark.parametrize("locked", [False, True], ids=["default", "locked"])
@pytest.mark.parametrize("link_to,modules,refused", [
    ("{outside}", "modules/sub", True),
    ("{outside}", "modules/a/b", True),
    ("{root}/cache", "modules/sub", False),
], ids=["outside", "outside-deeper", "inside-the-project"])
def test_a_link_inside_the_modules_path_must_stay_in_the_project(kavrel, tmp_path, project, repos, link_to,
                                                                 modules, refused, locked):
    root, account, outside = project.parent.parent, project.parent, tmp_path / "outside"
    (outside / "sub").mkdir(parents=True)
    (outside / "sub" / "marker").write_text("keep\n")
    (root / "cache").mkdir()
    (account / "modules").symlink_to(link_to.format(outside=outside, root=root))
    if locked:
        path = root / "project.yaml"
        path.write_text(path.read_text() + "terrafile-lock: true\n")
    write_settings(kavrel.home, modules=modules)
    (account / "Terrafile").write_text(f"net:\n  source: {repos['net']}\n  version: v1\n")
    r = kavrel.run("-u", cwd=project)
    lines = log_lines(r)
    if refused:
        assert r.returncode == 1
        assert lines[-1] == (
            f'[ERROR] The modules directory "../{modules}" leads to "{outside / modules[len("modules/"):]}", which '
            f'is not inside the project "{root}". Check tf_modules_dir and the links in its path. Aborting.')
        assert not any("Executing command" in l for l in lines)
    else:
        assert r.returncode == 0, r.stderr
        assert (root / "cache" / "sub" / "net" / "v1.txt").exists()
    assert (outside / "sub" / "marker").read_text() == "keep\n"
    assert sorted(p.name for p in outside.rglob("*")) == ["marker", "sub"]


HOLD_CLONE_HOOK = """#!/bin/sh
# Keeps the clone that runs it open until the test lets it go.
touch "$HOLD_DIR/started"
i=0
while [ ! -e "$HOLD_DIR/release" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done
"""


def test_concurrent_fetches_take_turns(kavrel, tmp_path, project, repos):
    account = project.parent
    (account / "Terrafile").write_text(
        f"net:\n  source: {repos['net']}\n  version: v1\nweb:\n  source: {repos['web']}\n  version: main\n"
    )
    # The first run's clones pass through a post-checkout hook that waits for the test.
    hold = tmp_path / "hold"
    (hold / "hooks").mkdir(parents=True)
    hook = hold / "hooks" / "post-checkout"
    hook.write_text(HOLD_CLONE_HOOK)
    hook.chmod(0o755)
    gitconfig = hold / "gitconfig"
    gitconfig.write_text(f"[core]\n\thooksPath = {hold / 'hooks'}\n")

    def start(extra):
        env = dict(kavrel.env, PWD=str(project), **extra)
        return subprocess.Popen([kavrel.binary, "-u"], cwd=project, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    first = start({"GIT_CONFIG_GLOBAL": str(gitconfig), "HOLD_DIR": str(hold)})
    wait_for(lambda: (hold / "started").exists())
    second = start({})
    waiting = f"[INFO] Another module fetch holds {account / 'Terrafile'}; waiting for it to finish."
    second_log = b""
    while waiting.encode() not in second_log:
        chunk = second.stderr.read1(4096)
        assert chunk, strip_log(second_log)
        second_log += chunk
    (hold / "release").touch()
    first_out, first_err = first.communicate(timeout=60)
    second_out, second_err = second.communicate(timeout=60)
    second_log += second_err
    assert first.returncode == 0, first_err
    assert second.returncode == 0, second_log
    lines = strip_log(second_log).splitlines()
    assert lines[:3] == [MFA_LINE, waiting] + CLEANING[:1]
    assert lines.count(waiting) == 1
    modules = account / "modules"
    assert sorted(p.name for p in modules.iterdir()) == ["net", "web"]
    assert (modules / "net" / "v1.txt").exists() and (modules / "web" / "main.txt").exists()


def wait_for(condition, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "condition not met in time"
        time.sleep(0.02)
