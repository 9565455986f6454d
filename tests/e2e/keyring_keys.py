"""The tool's keys in the kernel's user keyring, as tests see and remove them.

The user keyring is one per user, shared by every process of the user: a test that made the tool
keep a session removes exactly the keys that appeared during the test (`KeptKeys`).
"""
import ctypes
import dataclasses
import os
import platform
from typing import Dict, Optional

DESCRIPTION_PREFIX = "kavrel:mfa-session:"
KEYCTL = {"x86_64": 250, "aarch64": 219}.get(platform.machine())
KEYCTL_UPDATE = 2
KEYCTL_UNLINK = 9
KEYCTL_READ = 11
KEYCTL_INVALIDATE = 21
KEY_SPEC_USER_KEYRING = -4

_libc = ctypes.CDLL(None, use_errno=True)
_libc.syscall.restype = ctypes.c_long


@dataclasses.dataclass
class Key:
    serial: int
    timeout: str  # as /proc/keys shows it: "perm", "11h", "59m", ...
    permissions: str  # hex, possessor-user-group-other
    description: str


def tool_keys() -> Dict[int, Key]:
    """The tool's session keys this user can see, by serial number."""
    keys = {}
    try:
        with open("/proc/keys", encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return keys
    for line in lines:
        fields = line.split(None, 8)
        if len(fields) < 9 or fields[7] != "user":
            continue
        # Revoked, dead, invalidated or expired keys linger until the kernel collects them.
        if set(fields[1]) & set("RDi") or fields[3] == "expd":
            continue
        description = fields[8].rsplit(":", 1)[0]
        if description.startswith(DESCRIPTION_PREFIX):
            serial = int(fields[0], 16)
            keys[serial] = Key(serial, fields[3], fields[4], description)
    return keys


def user_keyring_links() -> Optional[set]:
    """The serials the user keyring links (a key replaced there lingers, unlinked, until the
    kernel collects it: it is no longer kept), or None when the keyring cannot be read."""
    payload = read_key(KEY_SPEC_USER_KEYRING)
    if payload is None:
        return None
    return {int.from_bytes(payload[i:i + 4], "little", signed=True) for i in range(0, len(payload) - 3, 4)}


def read_key(serial: int) -> Optional[bytes]:
    if KEYCTL is None:
        return None
    buffer = ctypes.create_string_buffer(65536)
    size = _libc.syscall(KEYCTL, KEYCTL_READ, ctypes.c_long(serial), buffer, ctypes.c_long(len(buffer)), 0)
    return None if size < 0 else buffer.raw[: min(size, len(buffer))]


def update_key(serial: int, payload: bytes) -> bool:
    """Replaces the key's payload (a key planted with another content)."""
    return KEYCTL is not None and _libc.syscall(
        KEYCTL, KEYCTL_UPDATE, ctypes.c_long(serial), payload, ctypes.c_long(len(payload)), 0) == 0


def remove_key(serial: int) -> None:
    """Invalidates the key, or, when that is refused (a key without search rights for this
    process), unlinks it from the user keyring, which its owner may always write."""
    if KEYCTL is not None and _libc.syscall(KEYCTL, KEYCTL_INVALIDATE, ctypes.c_long(serial), 0, 0, 0) < 0:
        _libc.syscall(KEYCTL, KEYCTL_UNLINK, ctypes.c_long(serial), ctypes.c_long(KEY_SPEC_USER_KEYRING), 0, 0)


def keyring_problem() -> str:
    """Why this machine's keyring cannot be used by tests, or an empty text."""
    if KEYCTL is None:
        return f"no keyctl system call number known for {platform.machine()}"
    if not os.path.exists("/proc/keys"):
        return "the kernel has no /proc/keys (no key retention service)"
    # Reading the user keyring itself: EPERM under a seccomp profile, ENOSYS without support.
    size = _libc.syscall(KEYCTL, KEYCTL_READ, ctypes.c_long(-4), None, ctypes.c_long(0), 0)
    if size < 0:
        return "the kernel keyring refuses keyctl: " + os.strerror(ctypes.get_errno())
    return ""


class KeptKeys:
    """The keys that appear from now on holding a session of `endpoint` (tests of other files, and
    other copies of this one, keep keys of their own); remove_new() removes them and returns their
    payloads."""

    def __init__(self, endpoint):
        self.endpoint = endpoint
        self.before = set(tool_keys())

    def new(self) -> Dict[int, Key]:
        ours = [i.access_key_id.encode() for i in self.endpoint.issued if not i.role_arn]
        linked = user_keyring_links()
        found = {}
        for serial, key in tool_keys().items():
            if linked is not None and serial not in linked:
                continue
            payload = read_key(serial) or b""
            if serial not in self.before and any(b"\n" + key_id + b"\n" in payload for key_id in ours):
                found[serial] = key
        return found

    def remove_new(self) -> Dict[int, bytes]:
        payloads = {}
        for serial in self.new():
            payloads[serial] = read_key(serial) or b""
            remove_key(serial)
        return payloads
