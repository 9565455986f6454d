"""The tool on a real terminal (a pty whose session it leads): the child's prompts, Ctrl-C and
Ctrl-Z while a child runs."""
import fcntl
import os
import signal
import subprocess
import termios
import time

import pytest

from test_child_hygiene import script, wait_for
from test_terraform import creds  # noqa: F401  (fixture)

pytestmark = pytest.mark.usefixtures("pty_available")


class OnTerminal:
    """The binary in a new session whose controlling terminal is a fresh pty."""

    def __init__(self, kavrel, project, env, *args):
        self.master, slave = os.openpty()
        self.seen = b""

        def take_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(
            [kavrel.binary, *args], cwd=project, env=dict(kavrel.env, PWD=str(project), **env),
            stdin=slave, stdout=slave, stderr=slave, start_new_session=True, preexec_fn=take_terminal)
        os.close(slave)

    def read_until(self, wanted: bytes, seconds=10):
        deadline = time.monotonic() + seconds
        while wanted not in self.seen:
            assert time.monotonic() < deadline, f"no {wanted!r} in {self.seen!r}"
            self.seen += os.read(self.master, 4096)
        return self.seen

    def type(self, data: bytes):
        os.write(self.master, data)

    def finish(self, seconds=30):
        self.proc.wait(timeout=seconds)
        try:
            while True:
                chunk = os.read(self.master, 4096)
                if not chunk:
                    break
                self.seen += chunk
        except OSError:  # EIO once the last process of the session has gone
            pass
        os.close(self.master)
        return self.proc.returncode


def state(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def wait_for_state(pid, wanted, seconds=10):
    deadline = time.monotonic() + seconds
    while (now := state(pid)) not in wanted:
        assert time.monotonic() < deadline, f"process {pid} is {now}, not {wanted}"
        time.sleep(0.02)


def test_child_reads_an_answer_typed_on_the_terminal(kavrel, project, creds, tmp_path):
    child = script(tmp_path, "ask.sh", """\
        #!/bin/sh
        printf 'Username: ' > /dev/tty
        read answer < /dev/tty
        echo "answered $answer"
        """)
    run = OnTerminal(kavrel, project, {"FAKE_TF_EXEC": str(child)}, "-a")
    run.read_until(b"Username: ")
    run.type(b"alice\n")
    assert run.finish() == 0, run.seen
    assert b"answered alice\r\n" in run.seen


@pytest.mark.parametrize("key,name", [(termios.VINTR, "interrupt"), (termios.VQUIT, "quit")])
def test_ctrl_c_reaches_the_child_once_and_stops_the_run(kavrel, project, creds, tmp_path, key, name):
    child = script(tmp_path, "count.sh", """\
        #!/bin/sh
        seen=0
        trap 'seen=$((seen+1))' INT QUIT
        echo ready
        i=0
        while [ $seen -eq 0 ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
        sleep 0.3
        echo "child saw $seen"
        exit 0
        """)
    run = OnTerminal(kavrel, project, {"FAKE_TF_EXEC": str(child)}, "-a")
    run.read_until(b"ready\r\n")
    run.type(termios.tcgetattr(run.master)[6][key])
    assert run.finish() == 1
    assert b"child saw 1\r\n" in run.seen
    # Only the child got the signal, and it ended well; the tool still heard of it and stops.
    assert f"[ERROR] Interrupted by signal: {name}. Aborting.\r\n".encode() in run.seen


def test_ctrl_z_stops_child_and_tool_and_sigcont_resumes_both(kavrel, project, creds, tmp_path):
    pid_file, go_on = tmp_path / "pid", tmp_path / "go-on"
    child = script(tmp_path, "long.sh", f"""\
        #!/bin/sh
        echo $$ > "{pid_file}.new" && mv "{pid_file}.new" "{pid_file}"
        while [ ! -e "{go_on}" ]; do sleep 0.05; done
        echo "child went on"
        """)
    run = OnTerminal(kavrel, project, {"FAKE_TF_EXEC": str(child)}, "-a")
    wait_for(pid_file)
    child_pid = int(pid_file.read_text())
    assert os.tcgetpgrp(run.master) == child_pid  # the child's group holds the terminal
    run.type(termios.tcgetattr(run.master)[6][termios.VSUSP])
    wait_for_state(child_pid, "T")
    wait_for_state(run.proc.pid, "T")
    assert os.tcgetpgrp(run.master) == run.proc.pid  # taken back by the tool as it stopped

    os.kill(run.proc.pid, signal.SIGCONT)
    wait_for_state(child_pid, "SR")
    wait_for_state(run.proc.pid, "SR")
    deadline = time.monotonic() + 10
    while os.tcgetpgrp(run.master) != child_pid:
        assert time.monotonic() < deadline, "the terminal was not handed back to the child"
        time.sleep(0.02)
    go_on.write_text("")
    assert run.finish() == 0, run.seen
    assert b"child went on\r\n" in run.seen


def test_a_stopped_child_group_with_its_listener_does_not_hold_up_the_end(kavrel, project, creds, tmp_path):
    pid_file = tmp_path / "pid"
    child = script(tmp_path, "long.sh", f"""\
        #!/bin/sh
        echo $$ > "{pid_file}.new" && mv "{pid_file}.new" "{pid_file}"
        while :; do sleep 0.05; done
        """)
    run = OnTerminal(kavrel, project, {"FAKE_TF_EXEC": str(child)}, "-a")
    wait_for(pid_file)
    child_pid = int(pid_file.read_text())
    # The whole group stops, the tool's signal listener with it; then the child alone is killed.
    os.killpg(child_pid, signal.SIGSTOP)
    wait_for_state(child_pid, "T")
    os.kill(child_pid, signal.SIGKILL)
    assert run.finish(seconds=15) == 1, run.seen
    assert b"signal: killed" in run.seen
