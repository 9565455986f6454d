"""`make install` and `make uninstall` into a stage: the same set of files both ways, the binary
stripped, nothing left behind."""
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import ROOT

INSTALLED = {
    "bin/kavrel",
    "share/man/man1/kavrel.1",
    "share/bash-completion/completions/kavrel",
    "share/zsh/site-functions/_kavrel",
}


def make(target, build_dir, stage, prefix):
    result = subprocess.run(
        ["make", "-C", str(ROOT), target, f"BUILD={build_dir}", f"DESTDIR={stage}", f"PREFIX={prefix}"],
        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=1200)
    assert result.returncode == 0, result.stdout + result.stderr


def entries(stage):
    return sorted(str(p.relative_to(stage)) for p in stage.rglob("*"))


@pytest.mark.parametrize("prefix", ["/usr/local", "/opt/kavrel"])
def test_staged_install_then_uninstall_leaves_the_stage_empty(build_dir, tmp_path, prefix):
    stage = tmp_path / "stage"
    make("install", build_dir, stage, prefix)
    root = Path(str(stage) + prefix)
    files = {str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir()}
    assert files == INSTALLED

    binary = root / "bin" / "kavrel"
    sections = subprocess.run(["readelf", "-S", "-W", str(binary)], capture_output=True, text=True, check=True)
    assert ".symtab" not in sections.stdout and ".debug_info" not in sections.stdout
    home = tmp_path / "home"
    home.mkdir()
    (home / ".kavrel.yaml").write_text(
        "levels: 2\ntf_modules_dir: modules\nproject_config_file: project.yaml\nroot_profile: default\n")
    run = subprocess.run([str(binary)], env={**os.environ, "HOME": str(home)}, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=60)
    assert (run.returncode, run.stdout) == (0, "Please provide one of the following parameters:\n")

    make("uninstall", build_dir, stage, prefix)
    assert entries(stage) == []


def test_uninstall_of_nothing_installed_succeeds(build_dir, tmp_path):
    stage = tmp_path / "stage"
    stage.mkdir()
    (stage / "other").write_text("not ours\n")
    make("uninstall", build_dir, stage, "/usr/local")
    assert entries(stage) == ["other"]


def as_user_without_root(command):
    """command run as an ordinary user: as is for one, through setpriv as nobody for root."""
    if os.geteuid() != 0:
        return command
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command]


def path_without_sudo(bin_dir):
    """A PATH holding every program of /usr/bin and /bin but sudo, as on a minimal image."""
    bin_dir.mkdir()
    for folder in [Path("/usr/bin"), Path("/bin")]:
        for program in folder.iterdir():
            if program.name != "sudo" and not (bin_dir / program.name).exists():
                (bin_dir / program.name).symlink_to(program)
    return str(bin_dir)


@pytest.mark.parametrize("sudo,as_root", [
    (True, 'run "sudo make install"'),
    (False, 'run "make install" as root'),
])
def test_install_into_a_prefix_it_may_not_write_stops_with_one_line(build_dir, sudo, as_root):
    # The Makefile, its scripts and the configured list of installed files, copied below /tmp so
    # that nobody reaches them wherever the tree lives (/root is closed to other users); the
    # check stops the install before anything is built, so no more of the build is needed.
    with tempfile.TemporaryDirectory(prefix="kavrel-install-") as parent:
        work = Path(parent)
        work.chmod(0o755)
        tree, build, owned_by_other = work / "tree", work / "build", work / "root-owned"
        (tree / "scripts").mkdir(parents=True)
        shutil.copy(ROOT / "Makefile", tree)
        for script in ["install-deps", "check-install-access"]:
            shutil.copy(ROOT / "scripts" / script, tree / "scripts")
        build.mkdir()
        for name in ["CMakeCache.txt", "installed-files.txt"]:
            shutil.copy(build_dir / name, build)
        owned_by_other.mkdir()
        for path in [tree, build, owned_by_other, *tree.rglob("*"), *build.iterdir()]:
            path.chmod(path.stat().st_mode | (0o555 if path.is_dir() else 0o444))
        if os.geteuid() != 0:
            owned_by_other.chmod(0o555)
        env = dict(os.environ)
        if not sudo:
            env["PATH"] = path_without_sudo(work / "bin")
        result = subprocess.run(
            as_user_without_root(["make", "-s", "-C", str(tree), "install", f"BUILD={build}",
                                  f"PREFIX={owned_by_other}/prefix"]),
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120, env=env)
        owned_by_other.chmod(0o755)
        assert result.returncode != 0
        # make's own "make: ***" line follows (make[1] when the tests run under make test).
        ours = [line for line in result.stderr.splitlines() if not re.match(r"make(\[\d+\])?: \*\*\*", line)]
        assert ours == [
            f'make install: no write access to {owned_by_other}; {as_root}, or install for '
            'your own user with "make install PREFIX=$HOME/.local"'], result.stderr
        assert list(owned_by_other.iterdir()) == []
        assert sorted(p.name for p in build.iterdir()) == ["CMakeCache.txt", "installed-files.txt"]


@pytest.mark.parametrize("destdir", ["", "/", "//"])
def test_uninstall_outside_a_stage_removes_the_files_and_no_folder(build_dir, tmp_path, destdir):
    prefix = tmp_path / "prefix"
    make("install", build_dir, "", str(prefix))
    (prefix / "share" / "other").mkdir()
    make("uninstall", build_dir, destdir, str(prefix))
    assert entries(prefix) == ["bin", "share", "share/bash-completion", "share/bash-completion/completions",
                               "share/man", "share/man/man1", "share/other", "share/zsh",
                               "share/zsh/site-functions"]
