"""The scan for secrets left behind in files after a run."""
import os
import stat

# Larger files are not read: no file the tool writes comes near this.
SCAN_LIMIT = 16 << 20


def files_holding(roots, secrets):
    """Regular files under `roots` that hold any of `secrets`. The walk holds each folder open and
    opens names in it without following links, and stays on each root's filesystem, so that other
    tests' trees changing meanwhile (a folder swapped for a link, a chroot's /proc) cannot lead it
    into a file whose reads never end, such as kmsg."""
    wanted = [s.encode() for s in secrets if s]
    holding = []
    for root in roots:
        try:
            device = os.stat(root).st_dev
        except OSError:
            continue
        for directory, folders, names, folder_fd in os.fwalk(root, onerror=lambda _: None):
            if os.fstat(folder_fd).st_dev != device:
                folders.clear()
                continue
            for name in names:
                try:
                    fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY, dir_fd=folder_fd)
                except OSError:
                    continue
                try:
                    info = os.fstat(fd)
                    if not stat.S_ISREG(info.st_mode) or info.st_dev != device or info.st_size > SCAN_LIMIT:
                        continue
                    with os.fdopen(os.dup(fd), "rb") as f:
                        data = f.read(SCAN_LIMIT + 1)
                except OSError:
                    continue
                finally:
                    os.close(fd)
                if any(secret in data for secret in wanted):
                    holding.append(os.path.join(directory, name))
    return holding
