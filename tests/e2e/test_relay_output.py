"""The relay's standard output on the real binary: a reader that stops, a full device, a line far
longer than memory allows."""
import os
import signal
import subprocess
import time

import pytest

from conftest import strip_log
from test_child_hygiene import script, wait_for
from test_terraform import creds  # noqa: F401  (fixture)


def test_sigterm_reaches_the_child_while_nobody_reads_the_output(kavrel, project, creds, tmp_path):
    ready, got = tmp_path / "ready", tmp_path / "got"
    child = script(tmp_path, "flood.sh", f"""\
        #!/bin/sh
        trap 'echo TERM > "{got}"; exit 0' TERM
        yes 0123456789 &
        : > "{ready}"
        wait
        """)
    r_fd, w_fd = os.pipe()  # kept open and never read: the tool's writes would block
    env = dict(kavrel.env, PWD=str(project), FAKE_TF_EXEC=str(child))
    proc = subprocess.Popen([kavrel.binary, "-a"], cwd=project, env=env, stdout=w_fd,
                            stderr=subprocess.PIPE)
    os.close(w_fd)
    try:
        wait_for(ready)
        time.sleep(0.5)  # the pipe to the tool and the tool's own output fill up
        os.kill(proc.pid, signal.SIGTERM)
        err = proc.communicate(timeout=30)[1]
    finally:
        os.close(r_fd)
    assert got.read_text() == "TERM\n"
    assert proc.returncode == 1
    assert strip_log(err).endswith("[ERROR] Interrupted by signal: terminated. Aborting.\n")


def test_full_standard_output_leaves_a_successful_apply_successful(kavrel, project, creds, tmp_path):
    with open("/dev/full", "wb") as full:
        r = subprocess.run(
            [kavrel.binary, "-a"], cwd=project, env=dict(kavrel.env, PWD=str(project)),
            stdout=full, stderr=subprocess.PIPE, timeout=60)
    assert r.returncode == 0, r.stderr
    log = strip_log(r.stderr)
    assert log.count("Error writing output of Command: terraform, Error: "
                     "write /dev/stdout: no space left on device\n") == 1
    assert "[ERROR]" not in log


def linked_with_asan(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    return "libasan" in out


def test_two_gigabyte_line_under_a_one_gigabyte_address_space(kavrel, project, creds, tmp_path):
    if linked_with_asan(kavrel.binary):
        pytest.skip("the sanitizer's shadow memory does not fit under the address-space limit")
    child = script(tmp_path, "long.sh", """\
        #!/bin/sh
        head -c 2147483648 /dev/zero | tr '\\0' x
        echo
        """)
    env = dict(kavrel.env, PWD=str(project), FAKE_TF_EXEC=str(child), KAVREL=kavrel.binary)
    r = subprocess.run(
        ["sh", "-c", 'ulimit -v 1000000; ulimit -c unlimited; "$KAVREL" -a | wc -c'],
        cwd=project, env=env, capture_output=True, timeout=300)
    assert r.returncode == 0
    log = strip_log(r.stderr)
    assert "[ERROR]" not in log and "Error" not in log, log
    # "fake terraform: apply\n" and then every byte of the line with its line end.
    assert int(r.stdout) == len("fake terraform: apply\n") + 2147483648 + 1
    assert not list(project.glob("core*"))


@pytest.mark.parametrize("shutdown_lines", [4000, 120000], ids=["fits", "overflows"])
def test_child_writing_as_it_shuts_down_is_not_held_by_an_unread_output(kavrel, project, creds, tmp_path,
                                                                        shutdown_lines):
    # Terraform prints as it shuts down after an interrupt; with nobody reading the tool's output,
    # the child must still be able to write all of it and end.
    ready, done = tmp_path / "ready", tmp_path / "done"
    child = script(tmp_path, "shutdown.sh", f"""\
        #!/bin/sh
        trap 'i=0; while [ $i -lt {shutdown_lines} ]; do
                echo "Interrupt received. Please wait for Terraform to exit or data loss may occur. $i"
                i=$((i+1)); done; : > "{done}"; exit 0' TERM
        (head -c 3000000 /dev/zero | tr '\\0' x | fold -w 100) &
        : > "{ready}"
        while :; do sleep 0.05; done
        """)
    r_fd, w_fd = os.pipe()  # kept open and never read
    env = dict(kavrel.env, PWD=str(project), FAKE_TF_EXEC=str(child))
    proc = subprocess.Popen([kavrel.binary, "-a"], cwd=project, env=env, stdout=w_fd,
                            stderr=subprocess.PIPE)
    os.close(w_fd)
    try:
        wait_for(ready)
        time.sleep(0.5)  # the pipes and the tool's own output fill up
        os.kill(proc.pid, signal.SIGTERM)
        err = proc.communicate(timeout=30)[1]
    finally:
        os.close(r_fd)
    assert done.exists(), "the child could not finish its shutdown"
    assert proc.returncode == 1
    log = strip_log(err).splitlines()
    # Nobody ever reads: what was held is dropped too, two seconds after the child ended.
    assert log[-2].startswith("Dropped output of Command: terraform after the interrupt: ")
    assert log[-2].endswith(" bytes that standard output did not take")
    assert log[-1] == "[ERROR] Interrupted by signal: terminated. Aborting."


def relayed(data: bytes) -> bytes:
    """What the relay makes of one stream: every "\\r\\n" a "\\n", and an unfinished last line
    ended by "\\n" in place of a final "\\r"."""
    out = data.replace(b"\r\n", b"\n")
    if out and not out.endswith(b"\n"):
        out = (out[:-1] if data.endswith(b"\r") else out) + b"\n"
    return out


def test_long_lines_and_mixed_line_ends_come_out_byte_for_byte(kavrel, project, creds, tmp_path):
    limit = 1024 * 1024  # the relay's longest whole line
    lines = [b"short\n", b"\r\n", b"\n"]
    for length in (limit - 1, limit, limit + 1, 3 * limit + 17):
        for end in (b"\n", b"\r\n", b"\r\r\n"):
            lines.append(bytes(range(33, 127)) * (length // 94) + b"y" * (length % 94) + end)
    # A "\r" right at the cut, one just before it, lone ones inside a long line.
    lines.append(b"c" * (limit - 1) + b"\r\n")
    lines.append(b"c" * limit + b"\r\n")
    lines.append((b"d" * 1000 + b"\r") * 3000 + b"\n")
    lines.append(b"e" * (2 * limit) + b"\r")  # unfinished, ending in "\r"
    data = b"".join(lines)
    source = tmp_path / "lines.bin"
    source.write_bytes(data)
    # Written in pieces of odd sizes, so that the reads end anywhere, and with a pause after the
    # "\r" of each long line's "\r\n", so that a read ends there.
    pauses, at = [], 0
    for line in lines:
        at += len(line)
        if len(line) > limit and line.endswith(b"\r\n"):
            pauses.append(at - 1)
    child = script(tmp_path, "lines.py", f"""\
        #!/usr/bin/python3
        import os, time
        data = open({str(source)!r}, "rb").read()
        stops = sorted({pauses!r} + list(range(0, len(data), 65537)) + [len(data)])
        at, writes = 0, 0
        for stop in stops:
            while at < stop:
                at += os.write(1, data[at:min(stop, at + [1, 4093, 7, 262145][writes % 4])])
                writes += 1
            if stop in {pauses!r}:
                time.sleep(0.05)
        """)
    r = kavrel.run("-a", cwd=project, env={"FAKE_TF_EXEC": str(child)}, timeout=120)
    assert r.returncode == 0, strip_log(r.stderr)
    expected = b"fake terraform: apply\n" + relayed(data)
    assert len(r.stdout) == len(expected)
    assert r.stdout == expected
