"""What the two Terraform stand-ins share: recording, labelled output, Go-style option parsing.

A stand-in is not Terraform. It accepts only the command grammar of the release it stands for,
refuses the rest the way that release does (exit status 1), and writes only the files a real run
would leave in the working directory (the backend record, the saved plan). It never reaches a
network.

FAKE_TF_LOG: when set, every call's arguments are appended to it, one per line, then "----".
FAKE_TF_FAIL_ON: a command (first argument) that exits with FAKE_TF_STATUS (default 1) once recorded.
FAKE_TF_PLAN_CHANGES: a JSON list of [address, [actions...]] that a plan records in the saved plan
and `show -json` gives back as resource_changes. FAKE_TF_SHOW_OUTPUT: what `show -json` prints
instead of the plan's JSON.
"""
import json
import os
import sys


class Standin:
    def __init__(self, release):
        self.label = f"[stand-in for terraform {release}]"

    def say(self, *lines, stream=None):
        for line in lines:
            print(f"{self.label} {line}", file=stream or sys.stdout, flush=True)

    def refuse(self, *lines):
        for line in lines:
            print(f"{self.label} {line}", file=sys.stderr, flush=True)
        sys.exit(1)

    def start(self, argv):
        """Records the call and applies FAKE_TF_FAIL_ON; returns the command and its arguments."""
        log = os.environ.get("FAKE_TF_LOG")
        if log:
            with open(log, "a") as f:
                f.write("".join(a + "\n" for a in argv) + "----\n")
        command = argv[0] if argv else ""
        # A -json command's standard output is a document to read: the notice goes to stderr.
        self.say(f"not terraform; asked to run: {os.path.basename(sys.argv[0])} " + " ".join(argv),
                 stream=sys.stderr if "-json" in argv else None)
        if command and command == os.environ.get("FAKE_TF_FAIL_ON"):
            sys.exit(int(os.environ.get("FAKE_TF_STATUS", "1")))
        return command, argv[1:]

    def parse(self, args, allowed, max_positional, too_many):
        """Go's flag rules: options (-name or -name=value, one or two dashes) up to the first
        argument that is not one, or "--"; everything after that is positional. Returns
        ([(name, value)], [positional])."""
        options, positional = [], []
        i = 0
        while i < len(args) and args[i].startswith("-") and args[i] != "-":
            if args[i] == "--":
                i += 1
                break
            name, _, value = args[i].lstrip("-").partition("=")
            if name not in allowed:
                self.refuse(f"flag provided but not defined: -{name}")
            options.append((name, value))
            i += 1
        positional = args[i:]
        if len(positional) > max_positional:
            self.refuse(too_many)
        return options, positional


def values(options, name):
    return [v for n, v in options if n == name]


def write_plan(standin, options):
    """The saved plan: the targets it was made for, one per line."""
    out = values(options, "out")
    var_files = values(options, "var-file")
    for path in var_files:
        if not os.path.isfile(path):
            standin.refuse(f"Failed to read variables file: Given variables file {path} does not exist.")
    if out:
        changes = os.environ.get("FAKE_TF_PLAN_CHANGES")
        try:
            with open(out[-1], "w") as f:
                f.write("".join(f"target={t}\n" for t in values(options, "target")))
                if changes is not None:
                    f.write(f"changes={changes}\n")
        except OSError as e:
            standin.refuse(f"Failed to write plan file: {e.strerror}")
        standin.say(f"saved the plan to {out[-1]}")


def show_plan(standin, path):
    try:
        with open(path) as f:
            targets = [line[len("target="):].rstrip("\n") for line in f if line.startswith("target=")]
    except OSError:
        standin.refuse(f'Failed to load "{path}" as a plan file')
    standin.say(f"would apply {path}" + (" for " + ", ".join(targets) if targets else ""))


def read_plan(standin, path):
    """The saved plan's lines as (name, value) pairs; refuses what is no plan file."""
    try:
        with open(path) as f:
            return [line.rstrip("\n").partition("=")[::2] for line in f]
    except OSError:
        standin.refuse(f'Failed to load "{path}" as a plan file')


def show_plan_json(standin, path, terraform_version):
    """`show -json PLAN` in the shape of Terraform's JSON output format."""
    lines = read_plan(standin, path)
    override = os.environ.get("FAKE_TF_SHOW_OUTPUT")
    if override is not None:
        sys.stdout.write(override)
        return
    changes = []
    for name, value in lines:
        if name == "changes":
            changes = json.loads(value)
    plan = {
        "format_version": "1.2",
        "terraform_version": terraform_version,
        "planned_values": {"root_module": {}},
        "configuration": {"root_module": {}},
    }
    if changes:  # Terraform leaves the list out of a plan that changes nothing
        plan["resource_changes"] = [
            {
                "address": address,
                "mode": "managed",
                "type": address.split(".")[-2] if "." in address else address,
                "name": address.split(".")[-1],
                "provider_name": "registry.terraform.io/hashicorp/null",
                "change": {"actions": actions, "before": None, "after": {}, "after_unknown": {}},
            }
            for address, actions in changes
        ]
    print(json.dumps(plan))


def print_version_json(terraform_version):
    """`version -json` in the shape Terraform prints it."""
    print(json.dumps({"terraform_version": terraform_version, "platform": "linux_amd64",
                      "provider_selections": {}, "terraform_outdated": False}, indent=2))
