"""The Terraform actions (-p, -a, -o) end to end through a fake terraform on PATH.

The project uses the profile path (use-sts false), which sends nothing to AWS, so no endpoint is needed.
"""
import pytest

from conftest import strip_log

REMOTE = [
    "remote", "config", "-backend=S3",
    "-backend-config=bucket=shop-shop-dev-staging-tfstate",
    "-backend-config=key=shop-shop-dev-staging.tfstate",
    "-backend-config=encrypt=true",
]
EXPORTED = {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SECURITY_TOKEN", "AWS_SESSION_TOKEN",
            "AWS_DEFAULT_REGION"}
PLAN = ["plan", "-module-depth=3", "-refresh=true", "-out=plans/plan.tfplan", "-var-file=params/env.tfvars"]


@pytest.fixture
def creds(kavrel, tmp_path):
    path = tmp_path / "credentials"
    path.write_text(
        "[shop-dev]\naws_access_key_id = AKIDSHOPDEV\naws_secret_access_key = s3cr3t-shop-dev\n"
        "aws_session_token = tok-shop-dev\n"
    )
    kavrel.env["AWS_SHARED_CREDENTIALS_FILE"] = str(path)
    return path


def lines(r):
    return strip_log(r.stderr).splitlines()


def test_plan_runs_the_fixed_sequence_with_targets(kavrel, project, creds):
    (project / ".terraform" / "modules").mkdir(parents=True)
    (project / "plans").mkdir()
    (project / "plans" / "plan.tfplan").write_text("old")
    r = kavrel.run("-t", "aws_instance.web", "-t", "module.a b", "-p", cwd=project,
                   env={"FAKE_TF_ENV_LOG": str(kavrel.tf_log) + ".env", "AWS_SESSION_TOKEN": "stale",
                        "AWS_ACCESS_KEY_ID": "STALE"})
    assert r.returncode == 0, r.stderr
    assert kavrel.terraform_calls() == [
        ["get", "-update=true"],
        REMOTE,
        PLAN + ["-target=aws_instance.web", "-target=module.a b"],
    ]
    assert not (project / ".terraform").exists()
    assert not (project / "plans" / "plan.tfplan").exists()
    assert lines(r)[1:] == [
        "[INFO] Using aws shared credentials profile: shop-dev",
        "[INFO] Initializing S3 Connection",
        "[INFO] Deleting Terraform cache directory.",
        "[INFO] Executing command: rm -rf .terraform",
        "[INFO] Deleting Terraform old plan.",
        "[INFO] Executing command: rm -f plans/plan.tfplan",
        "[INFO] Fetching Terraform modules and updating existing ones.",
        "[INFO] Executing command: terraform get -update=true",
        "[INFO] Executing command: terraform " + " ".join(REMOTE),
        "[INFO] Remote State was set up successfully.",
        "[INFO] Running Terraform plan.",
        "[INFO] Executing command: terraform " + " ".join(PLAN) + " -target=aws_instance.web -target=module.a b",
    ]
    assert r.stdout == b"fake terraform: get\nfake terraform: remote\nfake terraform: plan\n"
    # The profile's keys and its session token replace the stale ones of the caller.
    env = (kavrel.tf_log.parent / "terraform.log.env").read_text().split("----\n")[0]
    env = "".join(l + "\n" for l in env.splitlines() if l.split("=")[0] in EXPORTED)
    assert env == (
        "AWS_ACCESS_KEY_ID=AKIDSHOPDEV\nAWS_DEFAULT_REGION=eu-west-1\nAWS_SECRET_ACCESS_KEY=s3cr3t-shop-dev\n"
        "AWS_SECURITY_TOKEN=tok-shop-dev\nAWS_SESSION_TOKEN=tok-shop-dev\n"
    )
    assert b"s3cr3t" not in r.stderr + r.stdout


@pytest.mark.parametrize(
    "fail_on,calls,message",
    [
        ("get", [["get", "-update=true"]], "[ERROR] Failed to fetch Terraform modules. Aborting."),
        ("remote", [["get", "-update=true"], REMOTE], "[INFO] Remote state failed to be set up. Aborting."),
        ("plan", [["get", "-update=true"], REMOTE, PLAN], "[ERROR] Failed to run Terraform plan. Aborting."),
    ],
)
def test_plan_stops_at_the_first_failure(kavrel, project, creds, fail_on, calls, message):
    r = kavrel.run("-p", cwd=project, env={"FAKE_TF_FAIL_ON": fail_on, "FAKE_TF_STATUS": "3"})
    assert r.returncode == 1
    assert kavrel.terraform_calls() == calls
    assert lines(r)[-2:] == ["Error waiting for Command: terraform, Error: exit status 3", message]


def test_apply_uses_the_saved_plan_and_targets_after_it(kavrel, project, creds):
    r = kavrel.run("-a", "-t", "x.y", "-t", "x.y", cwd=project)
    assert r.returncode == 0, r.stderr
    assert kavrel.terraform_calls() == [["apply", "plans/plan.tfplan", "-target=x.y", "-target=x.y"]]
    assert lines(r)[-2:] == ["[INFO] Applying Terraform plan.", "[INFO] Executing command: terraform apply plans/plan.tfplan -target=x.y -target=x.y"]


def test_apply_failure(kavrel, project, creds):
    r = kavrel.run("-a", cwd=project, env={"FAKE_TF_FAIL_ON": "apply"})
    assert r.returncode == 1
    assert lines(r)[-1] == "[ERROR] Failed to apply Terraform plan. Aborting."


def test_outputs_set_up_remote_state_first(kavrel, project, creds):
    r = kavrel.run("-o", "-a", cwd=project)
    assert r.returncode == 0, r.stderr
    assert kavrel.terraform_calls() == [REMOTE, ["output"]]
    failed = kavrel.run("-o", cwd=project, env={"FAKE_TF_FAIL_ON": "remote"})
    assert failed.returncode == 1
    assert kavrel.terraform_calls() == [REMOTE, ["output"], REMOTE]
    assert lines(failed)[-1] == "[INFO] Remote state failed to be set up. Aborting."


def test_plan_wins_over_apply(kavrel, project, creds):
    r = kavrel.run("-a", "-p", cwd=project)
    assert r.returncode == 0, r.stderr
    assert [c[0] for c in kavrel.terraform_calls()] == ["get", "remote", "plan"]


def test_encrypt_false_and_missing_terraform(kavrel, project, creds):
    (project.parent.parent / "project.yaml").write_text("project: shop\nregion: eu-west-1\n")
    r = kavrel.run("-o", cwd=project)
    assert kavrel.terraform_calls()[0][-1] == "-backend-config=encrypt=false"
    missing = kavrel.run("-o", cwd=project, env={"PATH": "/usr/bin:/bin"})
    assert missing.returncode == 1
    assert lines(missing)[-3:] == [
        'Error starting Command: terraform, Error: exec: "terraform": executable file not found in $PATH',
        "Error waiting for Command: terraform, Error: exec: not started",
        "[INFO] Remote state failed to be set up. Aborting.",
    ]
    assert r.returncode == 0


def test_profile_failure(kavrel, project, tmp_path):
    kavrel.env["AWS_SHARED_CREDENTIALS_FILE"] = str(tmp_path / "none")
    r = kavrel.run("-p", cwd=project)
    assert r.returncode == 1
    assert lines(r)[-1:] == [
        "caused by: open " + str(tmp_path / "none") + ": no such file or directory",
    ]
    assert strip_log(r.stderr).endswith(
        "[ERROR] Failed to get aws credentials for profile: shop-dev with error: SharedCredsLoad: failed to load "
        f"shared credentials file\ncaused by: open {tmp_path}/none: no such file or directory\n"
    )
    assert kavrel.terraform_calls() == []
