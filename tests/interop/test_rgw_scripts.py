"""rgw-up refuses a disk too full for the monitor; rgw-down stops exactly its own daemons."""
import os
import subprocess
from pathlib import Path

import pytest

import rgw as rgw_gateway


def our_daemons(state_dir: Path):
    """pid -> command line of the daemons whose pid files are in state_dir/run."""
    daemons = {}
    for pid_file in (state_dir / "run").glob("*.pid"):
        pid = int(pid_file.read_text())
        daemons[pid] = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
    return daemons


def is_running(pid: int, cmdline) -> bool:
    """True while pid still runs the same command line (a zombie's is empty)."""
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0") == cmdline
    except FileNotFoundError:
        return False


def test_down_stops_its_daemons_and_removes_the_directory(tmp_path):
    state_dir = tmp_path / "state"
    gateway = rgw_gateway.start(state_dir)
    daemons = our_daemons(state_dir)
    names = sorted(p.name for p in (state_dir / "run").glob("*.pid"))
    assert names == ["client.rgw.s3.pid", "client.rgw.sts.pid", "mon.a.pid", "osd.0.pid"]
    assert all(is_running(pid, cmdline) for pid, cmdline in daemons.items())
    assert gateway.endpoint.startswith("http://127.0.0.1:")

    rgw_gateway.stop(state_dir)
    assert not state_dir.exists()
    assert not [pid for pid, cmdline in daemons.items() if is_running(pid, cmdline)]


def test_down_leaves_a_directory_it_did_not_make(tmp_path):
    (tmp_path / "run").mkdir()
    (tmp_path / "keep.txt").write_text("mine")
    done = subprocess.run([str(rgw_gateway.RGW_DOWN), str(tmp_path)], capture_output=True, text=True)
    assert done.returncode == 1
    assert "was not made by rgw-up" in done.stderr
    assert (tmp_path / "keep.txt").read_text() == "mine"


def private_mount_namespace():
    """The unshare command for a private mount namespace (with a user namespace when not root), or a
    skip naming the refusal: a chroot whose root is no mount point, a container whose seccomp
    profile forbids unshare, or a kernel that keeps user namespaces from ordinary users."""
    namespace = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        namespace.append("--map-root-user")
    probe = subprocess.run(namespace + ["true"], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=60)
    if probe.returncode != 0:
        pytest.skip(f"this machine refuses a private mount namespace ({' '.join(namespace)}: "
                    f"{probe.stderr.strip() or f'status {probe.returncode}'})")
    return namespace


def test_up_refuses_a_disk_too_full_for_the_monitor(tmp_path):
    """A full 4 MiB tmpfs in a private mount namespace."""
    mount_point = tmp_path / "small"
    mount_point.mkdir()
    script = (
        'mount -t tmpfs -o size=4m tmpfs "$1" || exit 99; '
        'head -c 5000000 /dev/zero > "$1/fill" 2>/dev/null; '
        'exec "$2" "$1/state"'
    )
    namespace = private_mount_namespace()
    done = subprocess.run(
        namespace + ["sh", "-c", script, "sh", str(mount_point), str(rgw_gateway.RGW_UP)],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert done.returncode == 1, done.stderr
    assert done.stdout == ""
    assert f"rgw-up: only 0% free on {mount_point}/state; the monitor needs at least 5%" in done.stderr
