"""The project file and the run context end to end: which lines a run prints before it stops."""
import os

import pytest

from conftest import strip_log, write_settings

NO_DEVICE = "[INFO] No mfa device id is set in the env. Set `MFA_DEVICE_ID` in your environment if you want to use one."
NO_TOKEN = "[INFO] No mfa token was provided in the env. Set `MFA_TOKEN` in your environment if you want to use one."
NO_PROJECT = "[ERROR] No project is set in your project.yaml configuration."


def lines(r):
    return strip_log(r.stderr).splitlines()


def project_file(project):
    return project.parent.parent / "project.yaml"


@pytest.mark.parametrize(
    "env,expected",
    [
        ({}, [NO_DEVICE]),
        ({"MFA_TOKEN": "123456"}, [NO_DEVICE]),
        ({"MFA_DEVICE_ID": "arn:aws:iam::1:mfa/op", "MFA_TOKEN": "123456"},
         ["[INFO] MFA device with id: arn:aws:iam::1:mfa/op was detected in the environment. Using it."]),
        ({"MFA_DEVICE_ID": "dev", "MFA_TOKEN": ""},
         ["[INFO] MFA device with id: dev was detected in the environment. Using it.", NO_TOKEN]),
        ({"MFA_DEVICE_ID": " dev "},
         ["[INFO] MFA device with id:  dev  was detected in the environment. Using it.", NO_TOKEN]),
    ],
)
def test_mfa_lines_come_before_the_project_check(kavrel, project, env, expected):
    project_file(project).write_text("region: eu-west-1\n")
    r = kavrel.run("-p", cwd=project, env=env)
    assert r.returncode == 1
    assert r.stdout == b""
    assert lines(r) == expected + [NO_PROJECT]


@pytest.mark.parametrize("account", ["shop-stg", "Shop-dev", "shop-dev-x"])
def test_account_directory_must_be_named_after_the_project(kavrel, tmp_path, account):
    env_dir = tmp_path / "shop" / account / "staging"
    env_dir.mkdir(parents=True)
    (tmp_path / "shop" / "project.yaml").write_text("project: shop\n")
    write_settings(kavrel.home)
    r = kavrel.run("-u", cwd=env_dir)
    assert r.returncode == 1
    assert lines(r) == [
        NO_DEVICE,
        f"[ERROR] Account directories do not match project name. Name found: {account}, expected shop-dev or shop-prd",
    ]


@pytest.mark.parametrize("wd,account", [("/", ""), ("/tmp", "")])
def test_root_and_one_level_below(kavrel, tmp_path, wd, account):
    (tmp_path / "project.yaml").write_text("project: shop\n")
    write_settings(kavrel.home, levels=0, project_file=str(tmp_path / "project.yaml"))
    r = kavrel.run("-u", cwd=wd)
    assert r.returncode == 1
    assert lines(r)[-1] == (
        "[ERROR] Account directories do not match project name. Name found: , expected shop-dev or shop-prd"
    )


def outside_the_tree_hint(relative, wd, levels):
    return (
        f"[INFO] Looked for {relative} from {wd} (levels: {levels} in ~/.kavrel.yaml): Kavrel runs from an "
        f"environment directory, PROJECT/ACCOUNT/ENVIRONMENT, with {levels} levels up to the project file."
    )


def test_levels_zero_reads_the_working_directory(kavrel, project):
    write_settings(kavrel.home, levels=0)
    r = kavrel.run("-u", cwd=project)
    assert lines(r) == [
        f"[ERROR] File does not exist or not accessible:  open {project}/project.yaml: no such file or directory",
        outside_the_tree_hint("project.yaml", project, 0),
    ]


@pytest.mark.parametrize("where", ["account", "root", "outside"])
def test_outside_an_environment_directory_the_error_says_where_it_looked(kavrel, project, tmp_path, where):
    wd = {"account": project.parent, "root": project.parent.parent, "outside": tmp_path / "elsewhere"}[where]
    wd.mkdir(exist_ok=True)
    r = kavrel.run("-p", cwd=wd)
    assert r.returncode == 1
    looked_at = (wd / "../../project.yaml").resolve()
    assert lines(r) == [
        f"[ERROR] File does not exist or not accessible:  open {looked_at}: no such file or directory",
        outside_the_tree_hint("../../project.yaml", wd, 2),
    ]
    assert kavrel.terraform_calls() == []


def test_project_file_that_is_a_directory(kavrel, project):
    write_settings(kavrel.home, project_file="")
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    assert lines(r) == [
        f"[ERROR] File does not exist or not accessible:  read {project.parent.parent}: is a directory"
    ]


@pytest.mark.parametrize(
    "content,message",
    [
        ("project: shop\nuse-sts: \"true\"\n", "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `true` into bool"),
        ("project: shop\nuse-sts: 1\nroam-roles: deployer\n",
         "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!int `1` into bool\n  line 3: cannot unmarshal !!str `deployer` into map[string]string"),
        ("- shop\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into main.conf"),
        ("project: shop\nregion: [\n", None),
    ],
)
def test_project_file_that_does_not_fit(kavrel, project, content, message):
    project_file(project).write_text(content)
    r = kavrel.run("-u", cwd=project)
    assert r.returncode == 1
    text = strip_log(r.stderr)
    assert text.startswith("yaml: ")
    if message:
        assert text == message + "\n"


def test_symlinked_tree_uses_the_logical_directory(kavrel, tmp_path):
    # shop/shop-dev is a link to x: physically the run happens in x/staging.
    (tmp_path / "x" / "staging").mkdir(parents=True)
    (tmp_path / "shop").mkdir()
    os.symlink(tmp_path / "x", tmp_path / "shop" / "shop-dev")
    (tmp_path / "shop" / "project.yaml").write_text("project: shop\n")
    write_settings(kavrel.home)
    logical = tmp_path / "shop" / "shop-dev" / "staging"
    r = kavrel.run("-u", cwd=logical)
    # The account check passes with the name the operator sees; the Terrafile is looked for next.
    assert lines(r) == [
        NO_DEVICE,
        f"[ERROR] File does not exist or not accessible:  open {tmp_path}/shop/shop-dev/Terrafile: no such file or directory",
    ]


def test_stale_pwd_falls_back_to_the_real_directory(kavrel, project, tmp_path):
    r = kavrel.run("-u", cwd=project, env={"PWD": str(tmp_path)})
    assert lines(r)[-1] == (
        f"[ERROR] File does not exist or not accessible:  open {project.parent}/Terrafile: no such file or directory"
    )
