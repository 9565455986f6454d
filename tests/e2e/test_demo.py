"""`make demo`: the bundled examples run through both command sets without a failure, in output
that reads cleanly in a pipe."""
import subprocess

from conftest import ROOT, kavrel_binary, strip_log


def test_demo_runs_both_command_sets():
    r = subprocess.run(["bash", str(ROOT / "examples" / "demo.sh"), kavrel_binary()], capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=120, env={"PATH": "/usr/bin:/bin", "LANG": "C"})
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
    out = r.stdout.decode()
    log = strip_log(r.stderr)
    assert "[stand-in for terraform 0.8] not terraform; asked to run: terraform remote config -backend=S3" in out
    assert "[stand-in for terraform 1.x] not terraform; asked to run: terraform init -input=false" in out
    assert "[stand-in for terraform 1.x] would apply plans/plan.tfplan for null_resource.banner" in out
    assert "[WARN] The targets given with -t are not passed to apply" in log
    assert "[ERROR]" not in log
    assert "Nothing leaves this machine" in out
    # Each prompt on a line of its own with its answer, the flag list's heading after them.
    assert "\nConfiguring Kavrel for the first time.\nNumber of directory levels " in out
    assert "will reside: 2\nName of yaml project config file" in out
    assert "in aws config/credentials: default\nPlease provide one of the following parameters:\n" in out
    assert "\x1b" not in out
    # It ends by pointing to the tool it ran, to make install and to the first real run.
    next_steps = out[out.rindex("== Done. What next"):]
    assert f"The tool the demo ran is {kavrel_binary()}." in next_steps
    assert "make install PREFIX=$HOME/.local" in next_steps and '"First real run"' in next_steps
