"""plan-guard: -p records what the saved plan was made for, -a applies only a plan this run matches.

The current-Terraform stand-in (tests/e2e/standins) answers `show -json PLAN` and `version -json`
in the shapes of Terraform's JSON output; the local endpoint answers GetCallerIdentity and
AssumeRole, so the account is the one the credentials really belong to.
"""
import hashlib
import json
import os
import stat
import time

import pytest

from aws_endpoint import Fault
from aws_fixtures import endpoint_environment
from conftest import PROJECT_YAML, strip_log

from test_command_sets import S3_BACKEND, STANDINS, use_standin
from test_mfa_session import OnTerminal

ACCOUNT = "111111111111"
OTHER = "333333333333"
GUARD_KEYS = "backend-init: true\nplan-guard: true\n"
PROMPT = b"Type the environment name to apply this plan: "
APPLY = ["apply", "-input=false", "plans/plan.tfplan"]
EVERY_KIND = [
    ["null_resource.new", ["create"]],
    ["null_resource.other", ["create"]],
    ["null_resource.changed", ["update"]],
    ["aws_db_instance.main", ["delete"]],
    ["aws_instance.web", ["delete", "create"]],
    ["aws_instance.api", ["create", "delete"]],
    ["data.aws_ami.base", ["read"]],
    ["null_resource.same", ["no-op"]],
]


def lines(r):
    return strip_log(r.stderr).splitlines()


def applies(kavrel):
    return [call for call in kavrel.terraform_calls() if call[:1] == ["apply"]]


class Guarded:
    """An environment directory of a project with plan-guard on, driven by the current-Terraform
    stand-in, with profile credentials of a chosen account on the local endpoint."""

    def __init__(self, kavrel, project, endpoint):
        self.kavrel, self.dir, self.endpoint = kavrel, project, endpoint
        (project / "main.tf").write_text(S3_BACKEND)
        (project / "params").mkdir()
        (project / "params" / "env.tfvars").write_text("")
        (project / "plans").mkdir()
        self.guard_path = project / "plans" / "plan.tfplan.guard"
        self.plan_path = project / "plans" / "plan.tfplan"
        use_standin(kavrel, "1.x")
        kavrel.env.update(endpoint_environment(endpoint.url))
        kavrel.endpoints.append(endpoint)
        self.user = self.keys(ACCOUNT)
        self.project_keys("")

    def project_keys(self, extra):
        (self.dir.parent.parent / "project.yaml").write_text(PROJECT_YAML + GUARD_KEYS + extra)

    def keys(self, account):
        """Profile credentials (shop-dev) of a new user of `account`."""
        user = self.endpoint.new_user(account)
        creds = self.dir.parent.parent.parent / "credentials"
        creds.write_text(
            f"[shop-dev]\naws_access_key_id = {user.access_key_id}\n"
            f"aws_secret_access_key = {user.secret_access_key}\n"
        )
        self.kavrel.env["AWS_SHARED_CREDENTIALS_FILE"] = str(creds)
        self.kavrel.secrets.add(user.secret_access_key)
        return user

    def plan(self, changes=(), **kwargs):
        env = {"FAKE_TF_PLAN_CHANGES": json.dumps(list(changes)), **kwargs.pop("env", {})}
        return self.kavrel.run("-p", cwd=self.dir, env=env, **kwargs)

    def apply(self, **kwargs):
        # A new session: no controlling terminal, as in CI.
        return self.kavrel.run("-a", cwd=self.dir, start_new_session=True, **kwargs)

    def guard(self):
        return json.loads(self.guard_path.read_text())

    def planned(self, changes=()):
        r = self.plan(changes)
        assert r.returncode == 0, r.stderr
        return r


@pytest.fixture
def guarded(kavrel, project, aws_endpoint):
    return Guarded(kavrel, project, aws_endpoint)


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def utc(seconds_ago=0):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() - seconds_ago))


def test_plan_then_apply_records_checks_and_removes_the_guard(kavrel, guarded, aws_endpoint):
    before = utc()
    r = guarded.planned([["null_resource.a", ["create"]]])
    guard = guarded.guard()
    terraform = kavrel.bin / "terraform"
    plan_sha = sha256(guarded.plan_path)
    assert guard == {
        "plan_sha256": plan_sha,
        "account_id": ACCOUNT,
        "caller_arn": guarded.user.arn,
        "region": "eu-west-1",
        "state_bucket": "shop-shop-dev-staging-tfstate",
        "state_key": "shop-shop-dev-staging.tfstate",
        "terraform_path": str(terraform),
        "terraform_sha256": sha256(terraform),
        "terraform_version": "1.9.8",
        "created": guard["created"],
        "create": 1,
        "update": 0,
        "delete": 0,
        "replace": 0,
        "deleted": [],
        "replaced": [],
    }
    assert guarded.user.arn.startswith("arn:aws:")
    assert before <= guard["created"] <= utc()
    assert stat.S_IMODE(guarded.guard_path.stat().st_mode) == 0o600
    assert lines(r)[-1] == (
        f"[INFO] Plan for {ACCOUNT}/staging: 1 to add, 0 to change, 0 to destroy (0 of them replaced); "
        f"plan id {plan_sha[:12]}"
    )
    # Terraform's JSON is read, never shown.
    assert b"format_version" not in r.stdout and b"terraform_version" not in r.stdout
    assert kavrel.terraform_calls()[-2:] == [["show", "-json", "plans/plan.tfplan"], ["version", "-json"]]
    assert aws_endpoint.requests.operations().count("GetCallerIdentity") == 1
    assert sorted(p.name for p in guarded.plan_path.parent.iterdir()) == ["plan.tfplan", "plan.tfplan.guard"]

    a = guarded.apply()
    assert a.returncode == 0, a.stderr
    assert applies(kavrel) == [APPLY]
    assert not guarded.guard_path.exists()
    assert guarded.plan_path.exists()

    # The same plan cannot be applied twice.
    again = guarded.apply()
    assert again.returncode == 1
    assert lines(again)[-1] == (
        "[ERROR] There is no guard file plans/plan.tfplan.guard for plans/plan.tfplan: the plan was made "
        "without plan-guard, or it was applied already. Make a new plan with -p. Aborting."
    )
    assert applies(kavrel) == [APPLY]


def test_the_summary_counts_every_kind_of_action(kavrel, guarded):
    r = guarded.planned(EVERY_KIND)
    guard = guarded.guard()
    assert (guard["create"], guard["update"], guard["delete"], guard["replace"]) == (2, 1, 1, 2)
    assert guard["deleted"] == ["aws_db_instance.main"]
    assert guard["replaced"] == ["aws_instance.web", "aws_instance.api"]
    assert lines(r)[-1] == (
        f"[INFO] Plan for {ACCOUNT}/staging: 4 to add, 1 to change, 3 to destroy (2 of them replaced); "
        f"plan id {guard['plan_sha256'][:12]}"
    )


def test_a_plan_without_changes_is_guarded_too(kavrel, guarded):
    r = guarded.planned([])
    assert lines(r)[-1].endswith(": 0 to add, 0 to change, 0 to destroy (0 of them replaced); plan id "
                                 + guarded.guard()["plan_sha256"][:12])
    assert guarded.apply().returncode == 0


def rewrite_plan(guarded):
    guarded.plan_path.write_text(guarded.plan_path.read_text() + "target=x\n")
    return f"[ERROR] The plan plans/plan.tfplan is not the plan that was reviewed: its SHA-256 is " \
        f"{sha256(guarded.plan_path)}, the guard recorded {guarded.guard()['plan_sha256']}. Aborting."


def other_account(guarded):
    guarded.keys(OTHER)
    return f"[ERROR] The plan was made for account {ACCOUNT}, but this run's credentials belong to " \
        f"account {OTHER}. Aborting."


def another_binary_on_path(guarded):
    other = guarded.dir.parent.parent.parent / "other-bin"
    other.mkdir()
    (other / "terraform").symlink_to(STANDINS / "terraform-1.x")
    guarded.kavrel.env["PATH"] = f"{other}:{guarded.kavrel.env['PATH']}"
    return f"[ERROR] The plan was made with the Terraform program {guarded.kavrel.bin / 'terraform'}, " \
        f"but this run's is {other / 'terraform'}. Aborting."


def the_binary_changed(guarded):
    program = guarded.kavrel.bin / "terraform"
    program.unlink()
    program.write_text(f'#!/bin/sh\n# another build\nexec {STANDINS / "terraform-1.x"} "$@"\n')
    program.chmod(0o755)
    return f"[ERROR] The Terraform program {program} changed since the plan was made: its SHA-256 is " \
        f"{sha256(program)}, the guard recorded {guarded.guard()['terraform_sha256']}. Aborting."


def an_old_plan(guarded):
    guarded.project_keys("plan-max-age-minutes: 30\n")
    guard = guarded.guard()
    guard["created"] = made = utc(31 * 60 + 5)
    guarded.guard_path.write_text(json.dumps(guard))
    return f"[ERROR] The plan was made 31 minutes ago, at {made}, longer ago than plan-max-age-minutes " \
        "(30 minutes): make a new plan with -p. Aborting."


def recorded_for(field, value, what):
    """A guard recording another `field` (the remote state of another environment)."""

    def change(guarded):
        guard = guarded.guard()
        current, guard[field] = guard[field], value
        guarded.guard_path.write_text(json.dumps(guard))
        return f"[ERROR] The plan was made for the {what} {value}, but this run's is {current}. Aborting."

    change.__name__ = f"another_{field}"
    return change


@pytest.mark.parametrize(
    "change",
    [rewrite_plan, other_account, another_binary_on_path, the_binary_changed, an_old_plan,
     recorded_for("state_key", "shop-shop-dev-other.tfstate", "state key"),
     recorded_for("state_bucket", "shop-shop-prd-staging-tfstate", "state bucket")],
    ids=lambda change: change.__name__,
)
def test_apply_refuses_what_differs_from_the_guard(kavrel, guarded, change):
    guarded.planned([["aws_db_instance.main", ["delete"]]])
    message = change(guarded)
    r = guarded.apply()
    assert r.returncode == 1
    assert lines(r)[-1] == message
    assert applies(kavrel) == []
    assert guarded.guard_path.exists()


def test_a_young_plan_passes_the_age_limit(kavrel, guarded):
    guarded.project_keys("plan-max-age-minutes: 30\n")
    guarded.planned()
    guard = guarded.guard()
    guard["created"] = utc(29 * 60)
    guarded.guard_path.write_text(json.dumps(guard))
    r = guarded.apply()
    assert r.returncode == 0, r.stderr


def test_the_role_path_takes_the_account_from_the_assumed_role(kavrel, guarded, aws_endpoint):
    role = f"arn:aws:iam::{ACCOUNT}:role/deployer"
    aws_endpoint.add_role(role)
    guarded.keys("999999999999")
    creds = guarded.kavrel.env["AWS_SHARED_CREDENTIALS_FILE"]
    with open(creds) as f:
        text = f.read().replace("[shop-dev]", "[default]")
    with open(creds, "w") as f:
        f.write(text)
    (guarded.dir.parent.parent / "project.yaml").write_text(
        PROJECT_YAML.replace("use-sts: false", "use-sts: true") + GUARD_KEYS)
    guarded.planned()
    guard = guarded.guard()
    assert guard["account_id"] == ACCOUNT
    assert guard["caller_arn"].startswith(f"arn:aws:sts::{ACCOUNT}:assumed-role/deployer/")
    assert "GetCallerIdentity" not in aws_endpoint.requests.operations()
    assert guarded.apply().returncode == 0


def fifo(path):
    path.unlink()
    os.mkfifo(path)
    return f"[ERROR] Unable to use the plan guard: open {path.relative_to(path.parent.parent)}: not a regular file. Aborting."


def link(path):
    target = path.parent / "elsewhere.json"
    path.rename(target)
    path.symlink_to(target)
    return "[ERROR] Unable to use the plan guard: open plans/plan.tfplan.guard: is a symbolic link. Aborting."


def too_large(path):
    path.write_text(path.read_text()[:-2] + ', "pad": "' + "x" * (4 * 1024 * 1024) + '"}')
    return "[ERROR] Unable to use the plan guard: read plans/plan.tfplan.guard: larger than 4194304 bytes. Aborting."


def not_json(path):
    path.write_text("{not json")
    return "[ERROR] Unable to use the plan guard: plans/plan.tfplan.guard: not JSON: expected a member name at offset 1. Aborting."


def lacks_a_field(path):
    guard = json.loads(path.read_text())
    del guard["account_id"]
    path.write_text(json.dumps(guard))
    return "[ERROR] Unable to use the plan guard: plans/plan.tfplan.guard: no text field account_id. Aborting."


@pytest.mark.parametrize("spoil", [fifo, link, too_large, not_json, lacks_a_field])
def test_a_bad_guard_file_is_refused_naming_it(kavrel, guarded, spoil):
    guarded.planned()
    message = spoil(guarded.guard_path)
    r = guarded.apply(timeout=20)
    assert r.returncode == 1
    assert lines(r)[-1] == message
    assert applies(kavrel) == []


@pytest.mark.parametrize(
    "env, message",
    [
        ({"FAKE_TF_FAIL_ON": "show"}, "[ERROR] terraform show -json plans/plan.tfplan failed: exit status 1. Aborting."),
        ({"FAKE_TF_SHOW_OUTPUT": "Error: not a plan\n"},
         "[ERROR] Unable to read the output of terraform show -json plans/plan.tfplan: the plan's JSON is not "
         "JSON: invalid character at offset 0. Aborting."),
        ({"FAKE_TF_SHOW_OUTPUT": '{"format_version": "1.0", "values": {}}'},
         "[ERROR] Unable to read the output of terraform show -json plans/plan.tfplan: the plan's JSON has no "
         "resource_changes. Aborting."),
        ({"FAKE_TF_SHOW_OUTPUT": '{"format_version": "2.0", "planned_values": {}}'},
         "[ERROR] Unable to read the output of terraform show -json plans/plan.tfplan: the plan's JSON has "
         'format_version "2.0", a major version this reader does not know. Aborting.'),
        ({"FAKE_TF_PLAN_CHANGES": json.dumps([["a.b\x1b[2J", ["delete", "delete"]]])},
         "[ERROR] Unable to read the output of terraform show -json plans/plan.tfplan: resource_changes[0] "
         '(a.b\\x1b[2J) has the actions ["delete","delete"], which this reader does not know. Aborting.'),
    ],
    ids=["fails", "no-json", "no-resource-changes", "unknown-format", "unknown-actions-escaped"],
)
def test_a_plan_terraform_cannot_show_leaves_no_guard(kavrel, guarded, env, message):
    r = guarded.plan(env=env)
    assert r.returncode == 1
    assert lines(r)[-1] == message
    assert not guarded.guard_path.exists()
    assert guarded.plan_path.exists(), "the plan stays where Terraform put it"


def test_a_new_plan_drops_the_old_guard_first(kavrel, guarded):
    guarded.planned()
    r = guarded.plan(env={"FAKE_TF_FAIL_ON": "plan"})
    assert r.returncode == 1
    assert not guarded.guard_path.exists()


@pytest.mark.parametrize(
    "keys, message",
    [
        ("plan-guard: true\n",
         "[ERROR] plan-guard: true in the project file needs backend-init: true: the guard reads the plan with "
         "terraform show -json, which Terraform 0.7-0.8 does not have. Set backend-init: true or remove "
         "plan-guard. Aborting."),
        ("backend-init: true\nprotected-environments: [staging]\n",
         "[ERROR] plan-max-age-minutes and protected-environments in the project file need plan-guard: true: "
         "without the guard, a plan's age and its id are not recorded. Set plan-guard: true or remove them. "
         "Aborting."),
        (GUARD_KEYS + "plan-max-age-minutes: -5\n",
         "[ERROR] plan-max-age-minutes in the project file must not be negative, found -5. Aborting."),
        (GUARD_KEYS + "protected-environments: staging\n",
         "yaml: unmarshal errors:\n  line 13: cannot unmarshal !!str `staging` into []string"),
    ],
    ids=["without-backend-init", "protected-without-guard", "negative-age", "not-a-list"],
)
def test_keys_that_cannot_work_are_refused_before_aws(kavrel, guarded, aws_endpoint, keys, message):
    (guarded.dir.parent.parent / "project.yaml").write_text(PROJECT_YAML + keys)
    r = guarded.plan()
    assert r.returncode == 1
    assert strip_log(r.stderr).endswith(message + "\n")
    assert aws_endpoint.requests.operations() == []


def test_off_is_todays_run_byte_for_byte(kavrel, guarded, tmp_path):
    """The same project without the key, next to one that sets it off, give the same bytes."""
    results = []
    for keys in ("backend-init: true\n", "backend-init: true\nplan-guard: false\n"):
        (guarded.dir.parent.parent / "project.yaml").write_text(PROJECT_YAML + keys)
        before = len(kavrel.terraform_calls())
        p = guarded.plan([["aws_db_instance.main", ["delete"]]])
        a = guarded.apply()
        results.append((p.returncode, p.stdout, strip_log(p.stderr), a.returncode, a.stdout, strip_log(a.stderr),
                        kavrel.terraform_calls()[before:]))
        assert not guarded.guard_path.exists()
    assert results[0] == results[1]
    assert results[0][0] == 0 and results[0][3] == 0
    assert [c[0] for c in results[0][6]] == ["get", "init", "plan", "apply"]
    assert "GetCallerIdentity" not in guarded.endpoint.requests.operations()


# Protected environments.

@pytest.fixture
def protected(guarded):
    guarded.project_keys("protected-environments:\n  - production\n  - staging\n")
    guarded.planned(EVERY_KIND)
    return guarded


SHOWN = [
    "[WARN] This plan destroys aws_db_instance.main",
    "[WARN] This plan replaces aws_instance.web",
    "[WARN] This plan replaces aws_instance.api",
]


@pytest.mark.usefixtures("pty_available")
@pytest.mark.parametrize(
    "typed, status, message",
    [
        (b"staging\n", 0, None),
        (b"Staging\n", 1, "[ERROR] The answer is not the environment's name staging: the plan is not applied. Aborting."),
        (b"\x04", 1, "[ERROR] No answer came (end of input): the plan is not applied. Aborting."),
        (b"\x03", 1, "[ERROR] Interrupted by signal: interrupt. Aborting."),
    ],
    ids=["right-name", "wrong-name", "end-of-input", "interrupt"],
)
def test_a_protected_environment_asks_on_the_terminal(kavrel, protected, typed, status, message):
    # Standard input holds the right name: an answer read from it would pass the prompt.
    terminal = OnTerminal(kavrel, protected.dir, ("-a",), b"staging\n")
    terminal.read_until(PROMPT)
    os.write(terminal.master, typed)
    code, err = terminal.finish()
    kavrel.outputs += [terminal.seen, err]
    assert code == status, err
    shown = strip_log(err).splitlines()
    summary = f"[INFO] Plan for {ACCOUNT}/staging: 4 to add, 1 to change, 3 to destroy (2 of them replaced); plan id "
    at = next(i for i, line in enumerate(shown) if line.startswith(summary))
    assert shown[at + 1:at + 4] == SHOWN
    if status == 0:
        assert applies(kavrel) == [APPLY]
        assert b"staging" in terminal.seen.split(PROMPT)[1], "the answer shows as it is typed"
        assert not protected.guard_path.exists()
    else:
        assert shown[-1] == message
        assert applies(kavrel) == []
        assert protected.guard_path.exists()


@pytest.mark.parametrize(
    "approval, status, message",
    [
        (None, 1, "[ERROR] staging is a protected environment and there is no terminal to confirm on. To approve "
                  "this plan, set KAVREL_APPROVE={id} (its plan id) and run again. Aborting."),
        ("{id}", 0, "[INFO] KAVREL_APPROVE approves plan {id}."),
        ("{sha}", 0, "[INFO] KAVREL_APPROVE approves plan {id}."),
        ("{other}", 1, "[ERROR] KAVREL_APPROVE holds the plan id {other}, but this plan's id is {id}: an approval "
                       "holds for one reviewed plan only. Aborting."),
        ("yes", 1, "[ERROR] KAVREL_APPROVE holds the plan id yes, but this plan's id is {id}: an approval holds for "
                   "one reviewed plan only. Aborting."),
    ],
    ids=["no-approval", "plan-id", "whole-digest", "another-plans-id", "blanket-yes"],
)
def test_a_protected_environment_without_a_terminal(kavrel, protected, approval, status, message):
    sha = protected.guard()["plan_sha256"]
    ids = {"id": sha[:12], "sha": sha, "other": ("0" if sha[0] != "0" else "1") + sha[1:12]}
    env = {} if approval is None else {"KAVREL_APPROVE": approval.format(**ids)}
    r = protected.apply(env=env)
    assert r.returncode == status, r.stderr
    shown = lines(r)
    assert message.format(**ids) in shown
    if status:
        assert shown[-1] == message.format(**ids)
        assert applies(kavrel) == []
    else:
        assert applies(kavrel) == [APPLY]


def test_an_environment_not_listed_is_not_asked(kavrel, guarded):
    guarded.project_keys("protected-environments: [production]\n")
    guarded.planned(EVERY_KIND)
    r = guarded.apply()
    assert r.returncode == 0, r.stderr
    assert not any(line.startswith("[WARN] This plan") for line in lines(r))


def test_a_failed_identity_request_stops_the_plan_before_terraform(kavrel, guarded, aws_endpoint):
    aws_endpoint.faults.add(Fault.error(403, "AccessDenied", "not allowed", "GetCallerIdentity"))
    r = guarded.plan()
    assert r.returncode == 1
    assert "unable to get the caller identity: AccessDenied: not allowed" in strip_log(r.stderr)
    assert kavrel.terraform_calls() == []
    assert not guarded.guard_path.exists()


def test_the_program_of_terraform_program_is_the_one_guarded(kavrel, guarded):
    (kavrel.bin / "terraform").rename(kavrel.bin / "tofu")
    guarded.project_keys("terraform-program: tofu\n")
    guarded.planned()
    assert guarded.guard()["terraform_path"] == str(kavrel.bin / "tofu")
    r = guarded.plan(env={"FAKE_TF_FAIL_ON": "show"})
    assert lines(r)[-1] == "[ERROR] tofu show -json plans/plan.tfplan failed: exit status 1. Aborting."
