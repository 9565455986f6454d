#!/usr/bin/python3
"""Runs a command with the kernel keyring refused, as a container's default seccomp profile does:
add_key, request_key and keyctl fail with EPERM, every other system call works.

    /usr/bin/python3 without_keyring.py [--only-keyctl OPERATION] COMMAND [ARG...]

With --only-keyctl, only keyctl(OPERATION, ...) fails (OPERATION a number of linux/keyctl.h), so
that one step of keeping a key can be made to fail.

Exits with status 97 and a line on standard error when the filter cannot be put in place (an
unknown machine, or a kernel that refuses seccomp filters); tests then skip with that reason.
"""
import ctypes
import errno
import os
import platform
import sys

CANNOT = 97
# (audit architecture, add_key, request_key, keyctl) per machine.
MACHINES = {
    "x86_64": (0xC000003E, 248, 249, 250),
    "aarch64": (0xC00000B7, 217, 218, 219),
}
PR_SET_NO_NEW_PRIVS = 38
PR_SET_SECCOMP = 22
SECCOMP_MODE_FILTER = 2
SECCOMP_RET_ALLOW = 0x7FFF0000
SECCOMP_RET_ERRNO = 0x00050000
LD_W_ABS, JEQ_K, RET_K = 0x20, 0x15, 0x06


class SockFilter(ctypes.Structure):
    _fields_ = [("code", ctypes.c_ushort), ("jt", ctypes.c_ubyte), ("jf", ctypes.c_ubyte), ("k", ctypes.c_uint)]


class SockFprog(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.POINTER(SockFilter))]


def refuse_keyring(only_keyctl=None) -> str:
    """Installs the filter; returns why it could not, or an empty text."""
    machine = platform.machine()
    if machine not in MACHINES:
        return f"no system call numbers known for {machine}"
    arch, add_key, request_key, keyctl = MACHINES[machine]
    allow, refuse = (RET_K, 0, 0, SECCOMP_RET_ALLOW), (RET_K, 0, 0, SECCOMP_RET_ERRNO | errno.EPERM)
    if only_keyctl is None:
        program = [
            (LD_W_ABS, 0, 0, 4),  # seccomp_data.arch
            (JEQ_K, 0, 6, arch),  # another architecture: allowed (to the last instruction)
            (LD_W_ABS, 0, 0, 0),  # seccomp_data.nr
            (JEQ_K, 3, 0, add_key),
            (JEQ_K, 2, 0, request_key),
            (JEQ_K, 1, 0, keyctl),
            allow,
            refuse,
            allow,
        ]
    else:
        program = [
            (LD_W_ABS, 0, 0, 4),  # seccomp_data.arch
            (JEQ_K, 0, 4, arch),
            (LD_W_ABS, 0, 0, 0),  # seccomp_data.nr
            (JEQ_K, 0, 2, keyctl),
            (LD_W_ABS, 0, 0, 16),  # the low half of seccomp_data.args[0] (little-endian machines)
            (JEQ_K, 1, 0, only_keyctl),
            allow,
            refuse,
        ]
    filters = (SockFilter * len(program))(*[SockFilter(*instruction) for instruction in program])
    fprog = SockFprog(len(program), filters)
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0:
        return "prctl(PR_SET_NO_NEW_PRIVS): " + os.strerror(ctypes.get_errno())
    if libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.byref(fprog), 0, 0) != 0:
        return "prctl(PR_SET_SECCOMP): " + os.strerror(ctypes.get_errno())
    return ""


def main() -> int:
    command, only_keyctl = sys.argv[1:], None
    if command[:1] == ["--only-keyctl"]:
        only_keyctl, command = int(command[1]), command[2:]
    problem = refuse_keyring(only_keyctl)
    if problem:
        print(f"without_keyring: {problem}", file=sys.stderr)
        return CANNOT
    os.execv(command[0], command)
    return CANNOT


if __name__ == "__main__":
    sys.exit(main())
