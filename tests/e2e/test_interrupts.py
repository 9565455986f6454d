"""Signals and a closed standard output while a child runs, on the real binary."""
import os
import signal
import subprocess
import textwrap
import time

import pytest

from conftest import strip_log
from test_terraform import creds  # noqa: F401  (fixture)

TRAPPING_CHILD = textwrap.dedent(
    """\
    #!/usr/bin/python3
    # Counts the signals it receives and ends on its own a moment after the first. Written in
    # Python rather than sh: a shell's subshell runs with the signals at their default until its
    # own trap is set, so a signal sent to the group in that gap would kill it. It writes with
    # os.write, unbuffered, because the handler may run while the main code is inside a write.
    import os
    import signal
    import time

    seen = 0


    def say(text):
        os.write(1, (text + "\\n").encode())


    def count(signum, frame):
        global seen
        seen += 1
        say(f"child saw {os.environ['SIG_NAME']} {seen}")


    signal.signal(signal.SIGINT, count)
    signal.signal(signal.SIGTERM, count)
    say("ready")
    deadline = time.monotonic() + 10
    while seen == 0 and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)
    say("child last line")
    """
)


@pytest.fixture
def trapping_child(tmp_path):
    path = tmp_path / "trap.sh"
    path.write_text(TRAPPING_CHILD)
    path.chmod(0o755)
    return path


@pytest.mark.parametrize("sig,name", [(signal.SIGINT, "INT"), (signal.SIGTERM, "TERM")])
def test_signal_reaches_child_once_and_stops_the_run(kavrel, project, creds, trapping_child, sig, name):
    env = dict(kavrel.env, PWD=str(project), FAKE_TF_EXEC=str(trapping_child), FAKE_TF_EXEC_ON="get",
               SIG_NAME=name)
    proc = subprocess.Popen([kavrel.binary, "-p"], cwd=project, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert proc.stdout.readline() == b"fake terraform: get\n"
    assert proc.stdout.readline() == b"ready\n"
    os.kill(proc.pid, sig)
    out, err = proc.communicate(timeout=30)
    assert proc.returncode == 1
    assert out == f"child saw {name} 1\nchild last line\n".encode()
    # No command runs after the interrupted one.
    assert kavrel.terraform_calls() == [["get", "-update=true"]]
    log = strip_log(err)
    assert log.rstrip("\n").splitlines()[-1].startswith("[ERROR] ")
    assert "Remote State" not in log


def test_interrupt_of_the_tools_process_group_reaches_the_child_once(kavrel, project, creds,
                                                                     trapping_child):
    env = dict(kavrel.env, PWD=str(project), FAKE_TF_EXEC=str(trapping_child), SIG_NAME="INT")
    proc = subprocess.Popen([kavrel.binary, "-a"], cwd=project, env=env, start_new_session=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    proc.stdout.readline()
    assert proc.stdout.readline() == b"ready\n"
    os.killpg(proc.pid, signal.SIGINT)
    out, err = proc.communicate(timeout=30)
    assert out == b"child saw INT 1\nchild last line\n"
    assert proc.returncode == 1
    assert strip_log(err).endswith("[ERROR] Interrupted by signal: interrupt. Aborting.\n")


def test_second_interrupt_is_a_second_signal(kavrel, project, creds, tmp_path):
    child = tmp_path / "twice.sh"
    child.write_text(textwrap.dedent(
        """\
        #!/bin/sh
        seen=0
        trap 'seen=$((seen+1)); echo "seen $seen"' INT
        echo ready
        i=0
        while [ $seen -lt 2 ] && [ $i -lt 200 ]; do (trap '' INT; exec sleep 0.05); i=$((i+1)); done
        exit 130
        """))
    child.chmod(0o755)
    env = dict(kavrel.env, PWD=str(project), FAKE_TF_EXEC=str(child))
    proc = subprocess.Popen([kavrel.binary, "-a"], cwd=project, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    proc.stdout.readline()
    assert proc.stdout.readline() == b"ready\n"
    os.kill(proc.pid, signal.SIGINT)
    assert proc.stdout.readline() == b"seen 1\n"
    os.kill(proc.pid, signal.SIGINT)
    out, err = proc.communicate(timeout=30)
    assert out == b"seen 2\n"
    assert proc.returncode == 1
    assert "Error waiting for Command: terraform, Error: exit status 130" in strip_log(err)


def test_closed_standard_output_drains_the_child(kavrel, project, creds, tmp_path):
    child = tmp_path / "chatty.sh"
    child.write_text("#!/bin/sh\nseq 1 200000\nseq 1 200000 >&2\necho done > \"$DONE_FILE\"\n")
    child.chmod(0o755)
    done = tmp_path / "done"
    r_fd, w_fd = os.pipe()
    os.close(r_fd)  # nobody reads the tool's standard output
    env = dict(kavrel.env, PWD=str(project), FAKE_TF_EXEC=str(child), DONE_FILE=str(done))
    proc = subprocess.run([kavrel.binary, "-a"], cwd=project, env=env, stdout=w_fd,
                          stderr=subprocess.PIPE, timeout=60)
    os.close(w_fd)
    assert done.exists()  # the child ran to its end
    # The apply happened: its result follows terraform, not the output nobody read.
    assert proc.returncode == 0
    log = strip_log(proc.stderr)
    assert log.count("Error writing output of Command: terraform, Error: write /dev/stdout: broken pipe\n") == 1
