"""The manual: clean under both formatters, the one version of CMakeLists.txt in its footer and
in the README, and SEE ALSO naming only pages that exist."""
import re
import shutil
import subprocess

import pytest

from conftest import ROOT, help_flags


def project_version():
    match = re.search(r"^project\(kavrel VERSION (\d+\.\d+\.\d+)", (ROOT / "CMakeLists.txt").read_text(), re.M)
    assert match, "CMakeLists.txt sets the project version"
    return match.group(1)


@pytest.fixture(scope="module")
def manual(build_dir):
    return build_dir / "kavrel.1"


def test_one_version_in_manual_and_readme(manual):
    version = project_version()
    th = [line for line in manual.read_text().splitlines() if line.startswith(".TH ")]
    assert len(th) == 1
    assert re.fullmatch(rf'\.TH KAVREL 1 \d{{4}}-\d\d-\d\d "kavrel {re.escape(version)}" "User Commands"', th[0])
    assert f"Kavrel {version}" in (ROOT / "README.md").read_text()


@pytest.mark.parametrize("command", [
    ["mandoc", "-Tlint", "-Wstyle"],
    ["groff", "-man", "-ww", "-z"],
])
def test_formatters_report_nothing(manual, command):
    if shutil.which(command[0]) is None:
        pytest.fail(f"{command[0]} is missing: scripts/install-deps --test installs it")
    result = subprocess.run([*command, str(manual)], capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stdout if command[0] == "mandoc" else "", result.stderr) == (0, "", "")


def test_manual_sections(manual):
    sections = re.findall(r"^\.SH (.+)$", manual.read_text(), re.M)
    for wanted in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES",
                   "EXAMPLES", "SEE ALSO"]:
        assert wanted in sections


def test_options_are_the_flags_of_the_usage_text(manual):
    text = manual.read_text()
    options = text[text.index(".SH OPTIONS"):text.index(".SH EXIT STATUS")]
    documented = re.findall(r"^\.B[IR]? \\(-\w+)", options, re.M)
    # -h and -help are the flag parser's own: the usage text they print does not list them.
    assert help_flags() and sorted(documented) == sorted(help_flags() + ["-h"])


def test_see_also_names_installed_pages(manual):
    text = manual.read_text()
    see_also = text[text.index(".SH SEE ALSO"):]
    pages = re.findall(r"^\.BR (\S+) \((\d)\)", see_also, re.M)
    assert pages
    for name, section in pages:
        name = name.replace("\\-", "-")
        found = subprocess.run(["man", "-w", section, name], capture_output=True, text=True)
        assert found.returncode == 0, f"{name}({section}) is not an installed manual page"
