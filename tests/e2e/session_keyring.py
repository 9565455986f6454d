#!/usr/bin/python3
"""Runs a command under a session keyring of its own, as `keyctl session` and a service with a
private keyring do, and optionally lets another uid that holds that keyring try to read the keys.

    /usr/bin/python3 session_keyring.py [--link-user] [--reader-uid N --reader-out FILE] COMMAND...

--link-user   links the user keyring into the new session keyring, as a login session's keyring
              does, so that the session possesses what the user keyring holds
--reader-uid  after COMMAND, uid N (and gid N), still holding the session keyring (what `sudo -u`
              without pam_keyinit leaves), tries to read every tool key that appeared meanwhile;
              FILE gets one line per key: its serial and "read" or the errno text of the refusal

Exits with COMMAND's status, or 97 with a line on standard error when the keyring refuses.
"""
import argparse
import ctypes
import os
import subprocess
import sys

from keyring_keys import KEYCTL, tool_keys

CANNOT = 97
KEYCTL_JOIN_SESSION_KEYRING = 1
KEYCTL_LINK = 8
KEY_SPEC_USER_KEYRING = -4

# Run by the reader with `-c`, so that it needs no access to this file's folder.
READER = """
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
libc.syscall.restype = ctypes.c_long
buffer = ctypes.create_string_buffer(65536)
for serial in sys.argv[2:]:
    size = libc.syscall(int(sys.argv[1]), 11, ctypes.c_long(int(serial)), buffer, ctypes.c_long(65536), 0)
    print(serial, "read" if size >= 0 else os.strerror(ctypes.get_errno()))
"""


def join_session_keyring(link_user: bool) -> str:
    libc = ctypes.CDLL(None, use_errno=True)
    libc.syscall.restype = ctypes.c_long
    if KEYCTL is None:
        return "no keyctl system call number known for this machine"
    session = libc.syscall(KEYCTL, KEYCTL_JOIN_SESSION_KEYRING, None, 0, 0, 0)
    if session < 0:
        return "keyctl(KEYCTL_JOIN_SESSION_KEYRING): " + os.strerror(ctypes.get_errno())
    if link_user and libc.syscall(KEYCTL, KEYCTL_LINK, ctypes.c_long(KEY_SPEC_USER_KEYRING),
                                  ctypes.c_long(session), 0, 0) < 0:
        return "keyctl(KEYCTL_LINK): " + os.strerror(ctypes.get_errno())
    return ""


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--link-user", action="store_true")
    parser.add_argument("--reader-uid", type=int)
    parser.add_argument("--reader-out")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    problem = join_session_keyring(args.link_user)
    if problem:
        print(f"session_keyring: {problem}", file=sys.stderr)
        return CANNOT
    before = set(tool_keys())
    status = subprocess.call(args.command)
    if args.reader_uid is not None:
        uid = str(args.reader_uid)
        made = [str(serial) for serial in tool_keys() if serial not in before]
        reader = ["setpriv", "--reuid", uid, "--regid", uid, "--clear-groups",
                  "/usr/bin/python3", "-c", READER, str(KEYCTL), *made]
        report = subprocess.run(reader, cwd="/", capture_output=True, check=True)
        with open(args.reader_out, "wb") as out:
            out.write(report.stdout)
    return status


if __name__ == "__main__":
    sys.exit(main())
