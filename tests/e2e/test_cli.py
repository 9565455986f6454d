"""The command line end to end: the no-action path, help and flag errors."""
import pytest

from conftest import strip_log

FLAG_LIST = (
    "  -a\tTerraform Apply Plan\n"
    "  -c\tForce reconfiguration of Kavrel\n"
    "  -o\tDisplay Terraform outputs\n"
    "  -p\tTerraform Plan\n"
    "  -s\tSync remote S3 state\n"
    "  -t value\n    \tTerraform resources to target only, (-t resourcetype.resource resourcetype2.resource2)\n"
    "  -u\tFetch and update modules from remote repo\n"
)


@pytest.mark.parametrize(
    "args",
    [
        [],
        ["-t", "a.b"],
        ["-t", "a.b", "c.d", "-p"],  # parsing stops at c.d, before -p: no action is on
        ["-t", "-p"],  # -p is the target
        ["-p=false"],
        ["--", "-p"],
        ["", "-p"],
    ],
)
def test_no_action_prints_flag_list(kavrel, project, args):
    # The project file is made unreadable to show that nothing but the settings is read.
    (project.parent.parent / "project.yaml").unlink()
    r = kavrel.run(*args, cwd=project)
    assert r.returncode == 0
    assert r.stdout == b"Please provide one of the following parameters:\n"
    assert r.stderr.decode() == FLAG_LIST


@pytest.mark.parametrize(
    "args,message",
    [
        (["-x"], "flag provided but not defined: -x\n"),
        (["--x=1"], "flag provided but not defined: -x\n"),
        (["-P"], "flag provided but not defined: -P\n"),
        (["---p"], "bad flag syntax: ---p\n"),
        (["-=p"], "bad flag syntax: -=p\n"),
        (["-p", "-t"], "flag needs an argument: -t\n"),
        (["-p=maybe"], 'invalid boolean value "maybe" for -p: parse error\n'),
        (["-p="], 'invalid boolean value "" for -p: parse error\n'),
        (["-h"], ""),
        (["--help=1"], ""),
    ],
)
def test_flag_errors_and_help(kavrel, project, args, message):
    r = kavrel.run(*args, cwd=project)
    assert r.returncode == 2
    assert r.stdout == b""
    assert r.stderr.decode() == message + f"Usage of {kavrel.binary}:\n" + FLAG_LIST


@pytest.mark.parametrize(
    "args,stray",
    [
        (["-p", "-t", "aws_vpc.main", "aws_subnet.a"], '"aws_subnet.a"'),
        (["-p", "extra"], '"extra"'),
        (["-p", "false", "-o"], '"false"'),
        (["-u", "--", "x"], '"x"'),
        (["-a", "", "b"], '""'),
        (["-p", "a\x1bb"], '"a\\x1bb"'),
    ],
)
def test_stray_arguments_after_an_action_are_refused(kavrel, project, args, stray):
    # No settings file either: nothing runs, not even the questionnaire.
    (kavrel.home / ".kavrel.yaml").unlink()
    r = kavrel.run(*args, cwd=project)
    assert (r.returncode, r.stdout) == (2, b"")
    assert r.stderr.decode() == (
        f"unexpected argument {stray} after the flags: -t takes one address, so give -t once per "
        "address (-t ADDRESS -t ADDRESS)\n"
    )
    assert not (kavrel.home / ".kavrel.yaml").exists()
    assert kavrel.terraform_calls() == []


def test_flag_error_comes_before_settings(kavrel, tmp_path):
    # No settings file: a flag error must not start the questionnaire.
    r = kavrel.run("-x", cwd=tmp_path)
    assert r.returncode == 2
    assert r.stdout == b""
    assert not (kavrel.home / ".kavrel.yaml").exists()


def test_program_path_in_usage_is_argv0(kavrel, project):
    import subprocess

    r = subprocess.run(
        ["some name", "-h"], executable=kavrel.binary, env=kavrel.env, cwd=project, capture_output=True
    )
    assert r.returncode == 2
    assert r.stderr.decode().startswith("Usage of some name:\n")


def test_log_lines_carry_time_prefix(kavrel, project):
    (project.parent.parent / "project.yaml").unlink()
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    import re

    assert re.fullmatch(
        rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[ERROR\] File does not exist or not accessible:  open "
        + str(project.parent.parent / "project.yaml").encode()
        + rb": no such file or directory\n"
        + rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[INFO\] Looked for [^\n]*\n",
        r.stderr,
    ), r.stderr
