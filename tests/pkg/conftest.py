"""Paths of the configured build that the packaging tests check (set by CTest)."""
import os
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent.parent


@pytest.fixture(scope="session")
def build_dir() -> Path:
    path = Path(os.environ.get("KAVREL_BUILD_DIR") or ROOT / "build")
    if not (path / "CMakeCache.txt").is_file():
        pytest.fail(f"no configured build at {path}; run cmake first (make test)")
    return path
