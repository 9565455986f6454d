"""Paths of the configured build that the packaging tests check (set by CTest)."""
import os
import re
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent.parent


def configured_build_dir() -> Path:
    return Path(os.environ.get("KAVREL_BUILD_DIR") or ROOT / "build")


def help_flags():
    """The flags the built tool lists in its usage text (-h), sorted as it lists them: ["-a", ...].
    Read when the tests are collected, so that the completion cases follow the tool's flag set."""
    tool = configured_build_dir() / "kavrel"
    if not tool.is_file():
        return []
    result = subprocess.run([str(tool), "-h"], capture_output=True, text=True, timeout=60)
    return re.findall(r"^  (-\w+)", result.stderr, re.M)


@pytest.fixture(scope="session")
def build_dir() -> Path:
    path = configured_build_dir()
    if not (path / "CMakeCache.txt").is_file():
        pytest.fail(f"no configured build at {path}; run cmake first (make test)")
    return path
