"""What the two Terraform stand-ins share: recording, labelled output, Go-style option parsing.

A stand-in is not Terraform. It accepts only the command grammar of the release it stands for,
refuses the rest the way that release does (exit status 1), and writes only the files a real run
would leave in the working directory (the backend record, the saved plan). It never reaches a
network.

FAKE_TF_LOG: when set, every call's arguments are appended to it, one per line, then "----".
FAKE_TF_FAIL_ON: a command (first argument) that exits with FAKE_TF_STATUS (default 1) once recorded.
"""
import os
import sys


class Standin:
    def __init__(self, release):
        self.label = f"[stand-in for terraform {release}]"

    def say(self, *lines):
        for line in lines:
            print(f"{self.label} {line}", flush=True)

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
        self.say(f"not terraform; asked to run: {os.path.basename(sys.argv[0])} " + " ".join(argv))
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
        try:
            with open(out[-1], "w") as f:
                f.write("".join(f"target={t}\n" for t in values(options, "target")))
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
