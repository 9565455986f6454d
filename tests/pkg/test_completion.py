"""The shell completions. bash is driven the way bash drives it: COMP_WORDS and COMP_CWORD set,
the function called, COMPREPLY read back; zsh through an interactive shell on a pseudo-terminal
(zsh_complete.zsh). -t addresses come from a cached state file in the working directory, in the
layout of Terraform 0.8 (modules[].path/resources) or 0.12+ (resources[])."""
import json
import os
import shlex
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import help_flags

FLAGS = help_flags()
LONG_FLAGS = ["-" + f for f in FLAGS]

STATE_0_8 = {
    "version": 3,
    "terraform_version": "0.8.8",
    "remote": {"type": "s3", "config": {"bucket": "b", "key": "k"}},
    "modules": [
        {
            "path": ["root"],
            "outputs": {"note": {"value": "braces { ] and \"quotes\" in a value"}},
            "resources": {
                "aws_instance.web.0": {"type": "aws_instance", "primary": {"id": "i-1"}},
                "aws_instance.web.1": {"type": "aws_instance", "primary": {"id": "i-2"}},
                "data.aws_ami.ubuntu": {"type": "aws_ami"},
            },
        },
        {"path": ["root", "network"], "resources": {"aws_vpc.main": {"type": "aws_vpc"}}},
    ],
}
ADDRESSES_0_8 = ["aws_instance.web", "data.aws_ami.ubuntu", "module.network.aws_vpc.main"]

STATE_1_X = {
    "version": 4,
    "terraform_version": "1.9.0",
    "resources": [
        {"mode": "managed", "type": "aws_instance", "name": "web",
         "instances": [{"index_key": 0, "attributes": {"name": "not-a-resource"}}]},
        {"module": "module.network", "mode": "data", "type": "aws_ami", "name": "ubuntu"},
        {"module": "module.network", "mode": "managed", "type": "aws_vpc", "name": "main"},
    ],
}
ADDRESSES_1_X = ["aws_instance.web", "module.network.data.aws_ami.ubuntu", "module.network.aws_vpc.main"]

# What current Terraform caches after init: the backend record, no resources.
BACKEND_ONLY = {
    "version": 3,
    "backend": {"type": "s3", "config": {"bucket": "b"}},
    "modules": [{"path": ["root"], "outputs": {}, "resources": {}, "depends_on": []}],
}


@pytest.fixture(scope="module")
def completion(build_dir):
    path = build_dir / "completions" / "kavrel"
    assert path.is_file(), f"{path} is made when the build is configured"
    return path


def complete(completion, cwd, words, env=None):
    """COMPREPLY for the command line `words`, the cursor in its last word."""
    script = 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kavrel; ' \
             'printf "%s\\n" "${COMPREPLY[@]}"'
    result = subprocess.run(
        ["bash", "--norc", "--noprofile", "-c", script, "bash", str(completion), *words],
        cwd=cwd, env={**os.environ, **(env or {})}, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    return [line for line in result.stdout.split("\n") if line]


def cache_state(directory, state):
    (directory / ".terraform").mkdir(exist_ok=True)
    text = state if isinstance(state, str) else json.dumps(state, indent=2)
    (directory / ".terraform" / "terraform.tfstate").write_text(text)


def test_the_tool_lists_flags():
    assert FLAGS, "the built tool's -h lists no flags"


@pytest.mark.parametrize("words, expected", [
    (["kavrel", ""], FLAGS),
    (["kavrel", "-"], FLAGS),
    (["kavrel", "--"], LONG_FLAGS),
    (["kavrel", "--p"], ["--p"]),
    (["kavrel", "-c", "-p", "-"], FLAGS),
    (["kavrel", "-p=false", "-"], FLAGS),
    # -t takes the next word whatever it is, so the cursor after "-t -p" is back at a flag.
    (["kavrel", "-t", "-p", "-"], FLAGS),
    # Kavrel ignores everything after "--" or a word that is not a flag: nothing to offer there.
    (["kavrel", "--", "-"], []),
    (["kavrel", "plan", "-"], []),
    (["kavrel", "-p", "", "-"], []),
])
def test_flags(completion, tmp_path, words, expected):
    assert complete(completion, tmp_path, words) == expected


@pytest.mark.parametrize("state, words, expected", [
    (STATE_0_8, ["kavrel", "-t", ""], ADDRESSES_0_8),
    (STATE_0_8, ["kavrel", "-p", "--t", "mod"], ["module.network.aws_vpc.main"]),
    (STATE_1_X, ["kavrel", "-t", ""], ADDRESSES_1_X),
    (STATE_1_X, ["kavrel", "-t", "a.b", "-t", "module.network.d"], ["module.network.data.aws_ami.ubuntu"]),
    # -t=ADDRESS: bash splits the word at "=", and readline completes the text after it.
    (STATE_1_X, ["kavrel", "-t", "=", "aws_"], ["aws_instance.web"]),
    (STATE_1_X, ["kavrel", "--t", "="], ADDRESSES_1_X),
    (json.dumps(STATE_1_X, separators=(",", ":")), ["kavrel", "-t", "module.network.aws_v"],
     ["module.network.aws_vpc.main"]),
    (BACKEND_ONLY, ["kavrel", "-t", ""], []),
    ("not json at all {[", ["kavrel", "-t", ""], []),
])
def test_addresses_from_the_cached_state(completion, tmp_path, state, words, expected):
    cache_state(tmp_path, state)
    assert complete(completion, tmp_path, words) == expected


def test_state_in_tf_data_dir(completion, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    (data / "terraform.tfstate").write_text(json.dumps(STATE_1_X))
    cache_state(tmp_path, STATE_0_8)
    assert complete(completion, tmp_path, ["kavrel", "-t", ""], {"TF_DATA_DIR": "data"}) == ADDRESSES_1_X


def test_nothing_without_a_readable_state(completion, tmp_path):
    assert complete(completion, tmp_path, ["kavrel", "-t", ""]) == []
    (tmp_path / ".terraform" / "terraform.tfstate").mkdir(parents=True)
    assert complete(completion, tmp_path, ["kavrel", "-t", ""]) == []


@pytest.mark.parametrize("size, offered", [(8 * 1024 * 1024, True), (8 * 1024 * 1024 + 1, False)])
def test_a_state_over_8_mib_is_not_read(completion, tmp_path, size, offered):
    text = json.dumps(STATE_1_X)
    cache_state(tmp_path, text + " " * (size - len(text)))
    assert complete(completion, tmp_path, ["kavrel", "-t", ""]) == (ADDRESSES_1_X if offered else [])


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads a file whatever its mode")
def test_nothing_from_an_unreadable_state(completion, tmp_path):
    cache_state(tmp_path, STATE_1_X)
    (tmp_path / ".terraform" / "terraform.tfstate").chmod(0)
    assert complete(completion, tmp_path, ["kavrel", "-t", ""]) == []


FOR_EACH_BUCKET = {"module": 'module.app["eu"]', "mode": "managed", "type": "aws_s3_bucket", "name": "logs"}
HOSTILE_NAME = {"mode": "managed", "type": "null_resource", "name": "$(touch ran)`touch ran`*"}


@pytest.mark.parametrize("resource, typed, address", [
    (FOR_EACH_BUCKET, 'module.app["', 'module.app["eu"].aws_s3_bucket.logs'),
    (FOR_EACH_BUCKET, 'module.app\\[\\"e', 'module.app["eu"].aws_s3_bucket.logs'),
    (HOSTILE_NAME, "null", "null_resource.$(touch ran)`touch ran`*"),
])
def test_addresses_go_in_quoted_and_never_run(completion, tmp_path, resource, typed, address):
    cache_state(tmp_path, {"version": 4, "resources": [resource]})
    offered = complete(completion, tmp_path, ["kavrel", "-t", typed])
    assert len(offered) == 1 and offered[0] != address
    assert shlex.split(offered[0]) == [address]
    assert not (tmp_path / "ran").exists()


@pytest.mark.parametrize("state, line, expected", [
    (None, "kavrel --", LONG_FLAGS),
    (None, "kavrel -", sorted(FLAGS + LONG_FLAGS)),
    (None, "kavrel -t ", []),
    (STATE_0_8, "kavrel -t ", ADDRESSES_0_8),
    (STATE_1_X, "kavrel -p --t module.network.", ADDRESSES_1_X[1:]),
    (STATE_1_X, "kavrel -t=aws", ["aws_instance.web"]),
    (None, "kavrel -t -p -", sorted(FLAGS + LONG_FLAGS)),
    (STATE_1_X, "kavrel -- -", []),
    (STATE_1_X, "kavrel plan -", []),
])
def test_zsh(build_dir, tmp_path, state, line, expected):
    if shutil.which("zsh") is None:
        pytest.fail("zsh is missing: scripts/install-deps --test installs it")
    if state is not None:
        cache_state(tmp_path, state)
    result = subprocess.run(
        ["zsh", "-f", str(Path(__file__).with_name("zsh_complete.zsh")), str(build_dir / "completions"), line],
        cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == sorted(expected)
