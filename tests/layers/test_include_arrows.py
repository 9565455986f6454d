"""The layer map holds in the build and in the include checker alike: an include of another
layer's private header, or one that points sideways, fails to compile and fails check-includes;
the layer's own sources and its own tests see its private headers."""
import shutil
import subprocess

import pytest

from conftest import ROOT, command_of

CHECKER = ROOT / "scripts" / "check-includes"

# (a file of the layer, the planted include, whether it is allowed)
CASES = [
    ("src/terraform/actions.cpp", "aws_access/session.h", False),       # sideways
    ("src/terraform/actions.cpp", "settings/settings.h", False),        # sideways
    ("src/terraform/actions.cpp", "modules/module_fetch.h", False),     # sideways
    ("src/modules/module_fetch.cpp", "terraform/actions.h", False),     # sideways
    ("src/terraform/actions.cpp", "resolved_run.h", False),             # upward
    ("src/terraform/actions.cpp", "platform/yaml/tree.h", False),       # private to yaml
    ("src/terraform/actions.cpp", "platform/yaml/lookup.h", True),
    ("src/terraform/actions.cpp", "terraform/command_sets.h", True),    # its own private header
    ("src/terraform/actions.cpp", "command_runner/run_command.h", True),
    ("src/modules/module_fetch.cpp", "command_runner/run_command.h", True),
    ("src/modules/module_fetch.cpp", "platform/process/child_group.h", True),
    ("src/command_runner/run_command.cpp", "modules/module_fetch.h", False),  # upward
    ("src/command_runner/run_command.cpp", "platform/yaml/lookup.h", False),  # no arrow to yaml
    ("src/aws_access/session.cpp", "platform/aws/sigv4.h", False),      # private to aws
    ("src/aws_access/session.cpp", "platform/aws/sts.h", True),
    ("src/aws_access/session.cpp", "command_runner/run_command.h", False),  # sideways
    ("src/settings/settings.cpp", "platform/aws/s3.h", False),          # no arrow to aws
    ("src/run_sequence.cpp", "platform/process/spawn.h", False),        # private to process
    ("src/run_sequence.cpp", "terraform/backend_record.h", False),      # private to terraform
    ("src/run_sequence.cpp", "modules/locked_fetch.h", False),          # private to modules
    ("src/run_sequence.cpp", "platform/process/child_run.h", True),     # reached through terraform
    ("tests/unit/yaml/resolve_test.cpp", "platform/yaml/tree.h", True),  # the layer's own tests
    ("tests/unit/command_runner/run_command_test.cpp", "platform/yaml/tree.h", False),
    ("tests/unit/modules/module_lock_test.cpp", "modules/module_lock.h", True),
    ("tests/unit/modules/module_lock_test.cpp", "terraform/backend_record.h", False),
]


@pytest.mark.parametrize("source,header,allowed", CASES)
def test_the_build_compiles_only_the_allowed_includes(compile_commands, tmp_path, source, header,
                                                      allowed):
    planted = tmp_path / "planted.cpp"
    planted.write_text(f'#include "{header}"\n')
    command, directory = command_of(compile_commands, ROOT / source)
    result = subprocess.run([*command, "-fsyntax-only", str(planted)], cwd=directory,
                            capture_output=True, text=True)
    assert (result.returncode == 0) == allowed, result.stderr
    if not allowed:
        assert f"{header}: No such file or directory" in result.stderr


def tree_with(tmp_path, relative, text):
    """A copy of the parts of the tree the checker reads, with `text` added to `relative`."""
    root = tmp_path / "tree"
    shutil.copytree(ROOT / "src", root / "src")
    for folder in ("tests/unit", "tests/fuzz", "bench"):
        shutil.copytree(ROOT / folder, root / folder)
    target = root / relative
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_text((target.read_text() if target.exists() else "") + text)
    return root


def check_includes(root):
    return subprocess.run(["/usr/bin/python3", str(CHECKER), str(root)], capture_output=True,
                          text=True)


def test_the_tree_is_clean():
    result = check_includes(ROOT)
    assert result.returncode == 0, result.stderr


@pytest.mark.parametrize("source,header,allowed", CASES)
def test_check_includes_reports_the_includes_the_build_refuses(tmp_path, source, header, allowed):
    result = check_includes(tree_with(tmp_path, source, f'#include "{header}"\n'))
    assert (result.returncode == 0) == allowed, result.stderr
    if not allowed:
        assert f'"{header}"' in result.stderr and source in result.stderr


@pytest.mark.parametrize("relative,text,reported", [
    # every test folder is read, the support and benchmark folders too
    ("tests/unit/terraform/extra_test.h", '#include "../process/x.h"\n', "relative include"),
    ("tests/unit/support/extra.h", '#include "platform/yaml/tree.h"\n', "private to yaml"),
    ("bench/extra_bench.cpp", '#include "platform/process/relay.h"\n', "private to process"),
    ("tests/fuzz/terraform/extra_fuzz.cpp", '#include "aws_access/session.h"\n',
     'terraform may not include "aws_access/session.h"'),
    ("tests/fuzz/modules/extra_fuzz.cpp", '#include "terraform/actions.h"\n',
     'modules may not include "terraform/actions.h"'),
    ("tests/unit/extra_test.cpp", "", "in no layer"),
    ("src/extra/extra.cpp", "", "in no layer"),
])
def test_check_includes_reads_every_folder(tmp_path, relative, text, reported):
    result = check_includes(tree_with(tmp_path, relative, text))
    assert result.returncode == 1
    assert relative in result.stderr and reported in result.stderr, result.stderr


def test_the_architecture_table_shows_the_map():
    """The table's last column names the arrows of src/layers.txt ("nothing of the tool": none)."""
    arrows = {}
    for line in (ROOT / "src" / "layers.txt").read_text().splitlines():
        if line[:1].isalpha():
            name, _folder, *names = line.split()
            arrows[name] = set(names)
    shown = {}
    for row in (ROOT / "ARCHITECTURE.md").read_text().splitlines():
        cells = [c.strip() for c in row.strip("|").split("|")] if row.startswith("| ") else []
        if len(cells) != 3 or not cells[0].startswith(("driver", "`src/")):
            continue
        layer = "driver" if cells[0].startswith("driver") else \
            cells[0].split("`")[1].rstrip("/").split("/")[-1]
        shown[layer] = set() if cells[2] == "nothing of the tool" else \
            {a.strip() for a in cells[2].split(",")}
    assert shown == arrows
