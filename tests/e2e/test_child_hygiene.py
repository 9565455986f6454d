"""What a child inherits from the tool, and what becomes of it when the tool goes: descriptors,
closed standard streams, the tool killed outright, files too large to read."""
import os
import signal
import subprocess
import textwrap
import time

from conftest import strip_log
from test_aws import aws  # noqa: F401  (fixture)
from test_terraform import creds  # noqa: F401  (fixture)


def script(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(textwrap.dedent(text))
    path.chmod(0o755)
    return path


def wait_for(path, seconds=10):
    deadline = time.monotonic() + seconds
    while not path.exists():
        assert time.monotonic() < deadline, f"{path} did not appear"
        time.sleep(0.02)


def test_child_holds_only_the_standard_descriptors(kavrel, project, aws, tmp_path):
    # -s has an S3 connection open when terraform runs; ls lists the descriptors it was started
    # with, plus the one it opens on the listed directory.
    lister = script(tmp_path, "fds.sh", "#!/bin/sh\nexec ls -l /proc/self/fd\n")
    r = kavrel.run("-s", cwd=project, env={"FAKE_TF_EXEC": str(lister)})
    assert r.returncode == 0, r.stderr
    listed = [line.split()[-3:] for line in r.stdout.decode().splitlines() if " -> " in line]
    fds = sorted(int(fd) for fd, _, target in listed if not target.startswith("/proc/"))
    assert fds == [0, 1, 2], r.stdout.decode()


def test_closed_standard_streams_take_nothing_into_a_socket(kavrel, project, aws):
    # With 1 and 2 closed at start, libcurl's socket would take one of their numbers, and log lines
    # or the child's output would be sent to the endpoint.
    env = dict(kavrel.env, PWD=str(project))
    proc = subprocess.run([kavrel.binary, "-s"], cwd=project, env=env, stdin=subprocess.DEVNULL,
                          preexec_fn=lambda: (os.close(1), os.close(2)), timeout=60)
    assert proc.returncode == 0
    assert aws.requests.operations() == ["ListBuckets", "CreateBucket", "GetBucketVersioning",
                                         "PutBucketVersioning"]
    for record in aws.requests:
        sent = record.method + record.path + record.query + record.body.decode("utf-8", "replace")
        assert "[INFO]" not in sent and "fake terraform" not in sent


def test_child_gets_sigterm_when_the_tool_is_killed(kavrel, project, creds, tmp_path):
    ready, got = tmp_path / "ready", tmp_path / "got-term"
    child = script(tmp_path, "orphan.sh", f"""\
        #!/bin/sh
        trap 'echo TERM > "{got}"; exit 0' TERM
        : > "{ready}"
        i=0
        while [ $i -lt 300 ]; do sleep 0.05 & wait $!; i=$((i+1)); done
        """)
    env = dict(kavrel.env, PWD=str(project), FAKE_TF_EXEC=str(child))
    proc = subprocess.Popen([kavrel.binary, "-a"], cwd=project, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(ready)
    os.kill(proc.pid, signal.SIGKILL)
    proc.wait(timeout=10)
    wait_for(got)
    assert got.read_text() == "TERM\n"


def test_settings_path_naming_an_endless_device_is_refused(kavrel, tmp_path):
    settings = kavrel.home / ".kavrel.yaml"
    settings.symlink_to("/dev/zero")
    r = kavrel.run("-p", cwd=tmp_path)
    assert r.returncode == 1
    assert strip_log(r.stderr) == (
        "[ERROR] File does not exist or not accessible:  "
        f"read {settings}: is a device, not a file\n")
    assert not list(tmp_path.glob("core*"))
