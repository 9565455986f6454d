"""The configured build whose include roots the layer tests compile against (set by CTest)."""
import json
import os
import shlex
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent.parent


@pytest.fixture(scope="session")
def compile_commands():
    build = Path(os.environ.get("KAVREL_BUILD_DIR") or ROOT / "build")
    path = build / "compile_commands.json"
    if not path.is_file():
        pytest.fail(f"no {path}; configure the build first (make test)")
    return {entry["file"]: entry for entry in json.loads(path.read_text())}


def command_of(compile_commands, source: Path):
    """The compiler and its options for `source`, without its output and input arguments."""
    entry = compile_commands[str(source)]
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg in ("-o", "-c"):
            skip = True
        elif arg != str(source):
            kept.append(arg)
    return kept, entry["directory"]
