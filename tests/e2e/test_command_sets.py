"""The two Terraform command sets end to end, each against the stand-in of its release.

tests/e2e/standins holds one recording stand-in per command set: terraform-0.8 for the default,
terraform-1.x (current Terraform and OpenTofu) for `backend-init: true`. Each accepts only its
release's grammar, so a wrong argument vector fails the run instead of passing unnoticed.
"""
import os
import subprocess
from pathlib import Path

import pytest

from aws_fixtures import endpoint_environment
from conftest import PROJECT_YAML, strip_log

STANDINS = Path(__file__).resolve().parent / "standins"
BUCKET = "shop-shop-dev-staging-tfstate"
KEY = "shop-shop-dev-staging.tfstate"
INIT = ["init", "-input=false", f"-backend-config=bucket={BUCKET}", f"-backend-config=key={KEY}",
        "-backend-config=encrypt=true"]
PLAN = ["plan", "-input=false", "-refresh=true", "-out=plans/plan.tfplan", "-var-file=params/env.tfvars"]
APPLY = ["apply", "-input=false", "plans/plan.tfplan"]
REMOTE = ["remote", "config", "-backend=S3", f"-backend-config=bucket={BUCKET}",
          f"-backend-config=key={KEY}", "-backend-config=encrypt=true"]
S3_BACKEND = 'terraform {\n  backend "s3" {}\n}\n'
NO_S3_BACKEND = (
    'The templates declare no backend "s3" block, so Terraform keeps the state on this machine. '
    'Add terraform { backend "s3" {} } to a .tf file of this directory and run again. Aborting.'
)
TARGETS_WARNING = (
    "[WARN] The targets given with -t are not passed to apply: they were fixed when the plan was "
    "made, and the saved plan is applied as it was made."
)


def lines(r):
    return strip_log(r.stderr).splitlines()


def use_standin(kavrel, release, name="terraform"):
    """Puts the stand-in of `release` on PATH as `name`, in place of what `terraform` was."""
    (kavrel.bin / "terraform").unlink()
    (kavrel.bin / name).symlink_to(STANDINS / f"terraform-{release}")


def set_keys(project, text):
    (project.parent.parent / "project.yaml").write_text(PROJECT_YAML + text)


@pytest.fixture
def env_dir(kavrel, project, tmp_path):
    """The environment directory with templates, variables and a plans directory, on the profile
    path (nothing is sent to AWS), driven by the current-Terraform stand-in with backend-init on."""
    (project / "main.tf").write_text(S3_BACKEND + 'resource "null_resource" "a" {}\n')
    (project / "params").mkdir()
    (project / "params" / "env.tfvars").write_text("")
    (project / "plans").mkdir()
    creds = tmp_path / "credentials"
    creds.write_text("[shop-dev]\naws_access_key_id = AKIDSHOPDEV\naws_secret_access_key = s3cr3t-shop-dev\n")
    kavrel.env["AWS_SHARED_CREDENTIALS_FILE"] = str(creds)
    kavrel.secrets.add("s3cr3t-shop-dev")
    use_standin(kavrel, "1.x")
    set_keys(project, "backend-init: true\n")
    return project


def test_plan_apply_outputs_with_init(kavrel, env_dir):
    providers = env_dir / ".terraform" / "providers" / "cache"
    providers.mkdir(parents=True)
    r = kavrel.run("-p", "-t", "null_resource.a", "-t", "module.b c", cwd=env_dir)
    assert r.returncode == 0, r.stderr
    targets = ["-target=null_resource.a", "-target=module.b c"]
    assert kavrel.terraform_calls() == [["get", "-update=true"], INIT, PLAN + targets]
    assert lines(r)[3:] == [
        "[INFO] Deleting Terraform old plan.",
        "[INFO] Executing command: rm -f plans/plan.tfplan",
        "[INFO] Fetching Terraform modules and updating existing ones.",
        "[INFO] Executing command: terraform get -update=true",
        "[INFO] Executing command: terraform " + " ".join(INIT),
        "[INFO] Remote State was set up successfully.",
        "[INFO] Running Terraform plan.",
        "[INFO] Executing command: terraform " + " ".join(PLAN + targets),
    ]
    assert providers.is_dir(), ".terraform must be kept: it holds the providers"
    assert (env_dir / "plans" / "plan.tfplan").read_text() == "target=null_resource.a\ntarget=module.b c\n"

    applied = kavrel.run("-a", "-t", "null_resource.a", cwd=env_dir)
    assert applied.returncode == 0, applied.stderr
    assert kavrel.terraform_calls()[3:] == [APPLY]
    assert lines(applied)[3:] == [
        TARGETS_WARNING,
        "[INFO] Applying Terraform plan.",
        "[INFO] Executing command: terraform " + " ".join(APPLY),
    ]
    assert b"would apply plans/plan.tfplan for null_resource.a, module.b c" in applied.stdout

    untargeted = kavrel.run("-a", cwd=env_dir)
    assert untargeted.returncode == 0, untargeted.stderr
    assert "[WARN]" not in strip_log(untargeted.stderr)

    outputs = kavrel.run("-o", cwd=env_dir)
    assert outputs.returncode == 0, outputs.stderr
    assert kavrel.terraform_calls()[5:] == [INIT, ["output"]]
    assert lines(outputs)[-2:] == ["[INFO] Displaying Terraform outputs.", "[INFO] Executing command: terraform output"]


@pytest.mark.parametrize(
    "fail_on,calls,message",
    [
        ("get", [["get", "-update=true"]], "[ERROR] Failed to fetch Terraform modules. Aborting."),
        ("init", [["get", "-update=true"], INIT], "[INFO] Remote state failed to be set up. Aborting."),
        ("plan", [["get", "-update=true"], INIT, PLAN], "[ERROR] Failed to run Terraform plan. Aborting."),
    ],
)
def test_plan_with_init_stops_at_the_first_failure(kavrel, env_dir, fail_on, calls, message):
    r = kavrel.run("-p", cwd=env_dir, env={"FAKE_TF_FAIL_ON": fail_on, "FAKE_TF_STATUS": "3"})
    assert r.returncode == 1
    assert kavrel.terraform_calls() == calls
    assert lines(r)[-2:] == ["Error waiting for Command: terraform, Error: exit status 3", message]


def test_sync_creates_the_bucket_then_runs_init(kavrel, env_dir, aws_endpoint):
    aws_endpoint.add_user("AKIDSHOPDEV", "s3cr3t-shop-dev", "111111111111")
    kavrel.env.update(endpoint_environment(aws_endpoint.url))
    kavrel.endpoints.append(aws_endpoint)
    r = kavrel.run("-s", cwd=env_dir)
    assert r.returncode == 0, r.stderr
    assert lines(r)[3:] == [
        f"[INFO] Versioning was enabled on bucket {BUCKET}.",
        f"[INFO] S3 Bucket {BUCKET} created and versioning enabled.",
        "[INFO] Executing command: terraform " + " ".join(INIT),
        "[INFO] Remote State was set up successfully.",
    ]
    assert kavrel.terraform_calls() == [INIT]
    assert aws_endpoint.requests.operations()[-1] == "PutBucketVersioning"


def write_record(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


@pytest.mark.parametrize(
    "templates,prepare,problem",
    [
        ('resource "null_resource" "a" {}\n', None,
         "Terraform left no readable backend record (open .terraform/terraform.tfstate: no such file or directory)"),
        ('terraform {\n  backend "local" {}\n}\n', None,
         'the backend record .terraform/terraform.tfstate names the backend "local"'),
        ("", lambda d: write_record(d / ".terraform" / "terraform.tfstate", "{not json"),
         "the backend record .terraform/terraform.tfstate cannot be read: it is not JSON"),
        ("", lambda d: write_record(d / ".terraform" / "terraform.tfstate", '{"version": 3}'),
         "the backend record .terraform/terraform.tfstate cannot be read: it names no backend type"),
        ("", lambda d: (d / ".terraform" / "terraform.tfstate").mkdir(parents=True),
         "Terraform left no readable backend record (read .terraform/terraform.tfstate: is a directory)"),
        ("", lambda d: write_record(d / ".terraform" / "terraform.tfstate", " " * (5 << 20)),
         "Terraform left no readable backend record (read .terraform/terraform.tfstate: file too large "
         "(more than 4 MiB))"),
        ("", lambda d: (d / ".terraform").mkdir() or os.mkfifo(d / ".terraform" / "terraform.tfstate"),
         "the backend record .terraform/terraform.tfstate is not a regular file"),
    ],
)
def test_templates_without_an_s3_backend_are_refused(kavrel, env_dir, templates, prepare, problem):
    (env_dir / "main.tf").write_text(templates)
    if prepare:
        prepare(env_dir)
    (env_dir / "plans" / "plan.tfplan").write_text("old")
    r = kavrel.run("-p", cwd=env_dir, timeout=30)
    assert r.returncode == 1
    # The templates are blamed only where the record shows that they declare no s3 backend.
    no_block = "no such file" in problem or "names" in problem
    assert lines(r)[-1] == f"[ERROR] Remote state is not in the bucket {BUCKET}: {problem}. " + (
        NO_S3_BACKEND if no_block else "Aborting.")
    assert kavrel.terraform_calls() == [["get", "-update=true"], INIT]
    assert "rm -rf" not in strip_log(r.stderr)


def test_backend_record_in_tf_data_dir(kavrel, env_dir, tmp_path):
    data_dir = tmp_path / "tf-data"
    r = kavrel.run("-o", cwd=env_dir, env={"TF_DATA_DIR": str(data_dir)})
    assert r.returncode == 0, r.stderr
    assert (data_dir / "terraform.tfstate").is_file()
    assert not (env_dir / ".terraform").exists()
    # A record in .terraform does not count while TF_DATA_DIR points elsewhere.
    (env_dir / "main.tf").write_text("")
    stale = kavrel.run("-o", cwd=env_dir, env={"TF_DATA_DIR": str(tmp_path / "empty")})
    assert stale.returncode == 1
    assert f"open {tmp_path}/empty/terraform.tfstate: no such file or directory" in lines(stale)[-1]


def test_state_migration_is_left_to_terraform(kavrel, env_dir):
    assert kavrel.run("-o", cwd=env_dir).returncode == 0
    # The backend settings change: Terraform refuses to migrate on its own, and so does the run.
    (env_dir.parent.parent / "project.yaml").write_text(
        PROJECT_YAML.replace("encrypt-s3-state: true", "encrypt-s3-state: false") + "backend-init: true\n")
    r = kavrel.run("-o", cwd=env_dir)
    assert r.returncode == 1
    assert b"Backend configuration changed" in r.stdout
    assert lines(r)[-1] == "[INFO] Remote state failed to be set up. Aborting."
    assert kavrel.terraform_calls()[-1][-1] == "-backend-config=encrypt=false"


def test_state_lock_adds_the_lockfile_setting(kavrel, env_dir):
    set_keys(env_dir, "backend-init: true\nstate-lock: true\n")
    r = kavrel.run("-o", cwd=env_dir)
    assert r.returncode == 0, r.stderr
    assert kavrel.terraform_calls()[0] == INIT + ["-backend-config=use_lockfile=true"]


@pytest.mark.parametrize("value", ["tofu", "{bin}/tofu"])
def test_terraform_program_names_the_program_run(kavrel, env_dir, value):
    # Only `tofu` is on PATH now.
    (kavrel.bin / "terraform").rename(kavrel.bin / "tofu")
    program = value.format(bin=kavrel.bin)
    set_keys(env_dir, f"backend-init: true\nterraform-program: {program}\n")
    r = kavrel.run("-p", cwd=env_dir)
    assert r.returncode == 0, r.stderr
    assert f"[INFO] Executing command: {program} " + " ".join(INIT) in lines(r)
    assert [c[0] for c in kavrel.terraform_calls()] == ["get", "init", "plan"]
    assert kavrel.run("-a", cwd=env_dir).returncode == 0


def test_terraform_program_also_runs_the_default_command_set(kavrel, project, tmp_path):
    use_standin(kavrel, "0.8", name="terraform-0.8")
    set_keys(project, "terraform-program: terraform-0.8\n")
    kavrel.env["AWS_SHARED_CREDENTIALS_FILE"] = str(tmp_path / "credentials")
    (tmp_path / "credentials").write_text("[shop-dev]\naws_access_key_id = A\naws_secret_access_key = B\n")
    r = kavrel.run("-o", cwd=project)
    assert r.returncode == 0, r.stderr
    assert lines(r)[-4:] == [
        "[INFO] Executing command: terraform-0.8 " + " ".join(REMOTE),
        "[INFO] Remote State was set up successfully.",
        "[INFO] Displaying Terraform outputs.",
        "[INFO] Executing command: terraform-0.8 output",
    ]


@pytest.mark.parametrize(
    "keys,message",
    [
        ('terraform-program: "-chdir=/"\n',
         '[ERROR] terraform-program "-chdir=/" in the project file begins with "-" and would be read as an '
         "option. Name a program on PATH or give a path. Aborting."),
        ('terraform-program: "tofu\\ttf"\n',
         '[ERROR] terraform-program "tofu\\ttf" in the project file holds a control character. Name a program '
         "on PATH or give a path. Aborting."),
        ("state-lock: true\n",
         "[ERROR] state-lock: true in the project file needs backend-init: true: the remote state of the "
         "default command set (Terraform 0.7-0.8) has no locking. Set backend-init: true (Terraform 1.10 or "
         "later, or OpenTofu 1.10 or later) or remove state-lock. Aborting."),
        ("backend-init: 1\n",
         "yaml: unmarshal errors:\n  line 11: cannot unmarshal !!int `1` into bool"),
        ('state-lock: "on"\n',
         "yaml: unmarshal errors:\n  line 11: cannot unmarshal !!str `on` into bool"),
    ],
)
@pytest.mark.parametrize("action", ["-p", "-s", "-o", "-a", "-u"])
def test_keys_refused_before_anything_runs(kavrel, env_dir, aws_endpoint, keys, message, action):
    kavrel.env.update(endpoint_environment(aws_endpoint.url))
    set_keys(env_dir, keys)
    (env_dir / ".terraform").mkdir()
    (env_dir / "plans" / "plan.tfplan").write_text("old")
    r = kavrel.run(action, cwd=env_dir)
    assert r.returncode == 1
    assert strip_log(r.stderr).endswith(message + "\n")
    assert kavrel.terraform_calls() == []
    assert aws_endpoint.requests.operations() == []
    assert (env_dir / ".terraform").is_dir() and (env_dir / "plans" / "plan.tfplan").exists()
    assert "Executing command" not in strip_log(r.stderr)


@pytest.mark.parametrize(
    "release,keys,action,refusal",
    [
        ("1.x", "", "-o", 'Terraform has no command named "remote".'),
        ("0.8", "backend-init: true\n", "-o", "flag provided but not defined: -input"),
    ],
)
def test_each_release_refuses_the_other_command_set(kavrel, env_dir, release, keys, action, refusal):
    use_standin(kavrel, release)
    set_keys(env_dir, keys)
    r = kavrel.run(action, cwd=env_dir)
    assert r.returncode == 1
    assert f"[stand-in for terraform {release}] {refusal}" in r.stdout.decode()
    assert lines(r)[-1] == "[INFO] Remote state failed to be set up. Aborting."


def test_default_command_set_on_the_0_8_standin(kavrel, env_dir):
    use_standin(kavrel, "0.8")
    set_keys(env_dir, "")
    r = kavrel.run("-p", "-t", "null_resource.a", cwd=env_dir)
    assert r.returncode == 0, r.stderr
    assert [c[:2] for c in kavrel.terraform_calls()] == [["get", "-update=true"], ["remote", "config"], ["plan", "-module-depth=3"]]
    assert not (env_dir / ".terraform").exists()
    for action in ("-a", "-o"):
        assert kavrel.run(action, cwd=env_dir).returncode == 0


@pytest.mark.parametrize(
    "args,refusal",
    [
        (["remote", "config", "-backend=S3"], 'Terraform has no command named "remote".'),
        (["plan", "-module-depth=3", "-out=p"], "flag provided but not defined: -module-depth"),
        (["apply", "plans/plan.tfplan", "-target=a.b"], "Too many command line arguments. Did you mean to use -chdir?"),
        (["apply", "-target=a.b", "plans/plan.tfplan"], "Can't set -target when applying a saved plan"),
        (["apply", "-var-file=params/env.tfvars", "plans/plan.tfplan"], "Can't set -var-file when applying a saved plan"),
        (["init", "dir"], "Too many command line arguments. Did you mean to use -chdir?"),
    ],
)
def test_current_standin_refuses_what_terraform_1_refuses(tmp_path, args, refusal):
    log = tmp_path / "calls"
    r = subprocess.run([str(STANDINS / "terraform-1.x"), *args], cwd=tmp_path, capture_output=True,
                       env={"FAKE_TF_LOG": str(log), "PATH": "/usr/bin:/bin"})
    assert r.returncode == 1
    assert refusal in r.stderr.decode()
    assert log.read_text() == "".join(a + "\n" for a in args) + "----\n"
