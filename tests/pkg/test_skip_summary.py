"""scripts/skip-summary, run as `make test` runs it, after a real ctest run over a small test folder:
a GoogleTest binary whose cases skip, and a pytest file run with the project's plugin."""
import shutil
import subprocess

import pytest

from conftest import ROOT

GTEST_SOURCE = """
#include <gtest/gtest.h>
TEST(Skips, WithAReason) { GTEST_SKIP() << "no pty on" << " this machine"; }
TEST(Skips, WithoutAReason) { GTEST_SKIP(); }
TEST(Skips, NotAtAll) { SUCCEED(); }
"""

PYTEST_SOURCE = """
import pytest

@pytest.fixture
def namespace():
    pytest.skip("no private mount namespace")

def test_runs():
    pass

def test_in_the_body():
    pytest.skip("root reads any file")

@pytest.mark.skip(reason="marked - with a dash")
def test_marked():
    pass

@pytest.mark.parametrize("case", ["a", "b"])
def test_in_a_fixture(namespace, case):
    pass
"""


@pytest.fixture
def test_folder(tmp_path):
    """A folder that ctest runs: the three GoogleTest cases and the pytest file, each case its own
    entry as the build registers them. Returns a function that adds one more entry."""
    if shutil.which("c++") is None:
        pytest.skip("no C++ compiler")
    (tmp_path / "skips.cpp").write_text(GTEST_SOURCE)
    subprocess.run(["c++", "-std=c++17", "-o", str(tmp_path / "skips"), str(tmp_path / "skips.cpp"),
                    "-lgtest", "-lgtest_main", "-pthread"], check=True, timeout=300)
    (tmp_path / "test_cases.py").write_text(PYTEST_SOURCE)
    lines = []
    for case in ["WithAReason", "WithoutAReason", "NotAtAll"]:
        lines.append(f'add_test(Skips.{case} "{tmp_path}/skips" --gtest_filter=Skips.{case})\n'
                     f"set_tests_properties(Skips.{case} PROPERTIES "
                     r"SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==])" "\n")
    plugins = ROOT / "tests" / "pytest_plugins"
    lines.append(f"add_test(py_cases /usr/bin/python3 -m pytest -q -p no:cacheprovider "
                 f'-p skip_status "{tmp_path}/test_cases.py")\n'
                 f'set_tests_properties(py_cases PROPERTIES ENVIRONMENT "PYTHONPATH={plugins}" '
                 "SKIP_RETURN_CODE 77)\n")
    testfile = tmp_path / "CTestTestfile.cmake"
    testfile.write_text("".join(lines))

    def add_entry(name, *command):
        with testfile.open("a") as f:
            f.write(f"add_test({name} {' '.join(command)})\n")

    return tmp_path, add_entry


def run_and_summarise(folder):
    console = folder / "console.log"
    subprocess.run(["ctest", "--test-dir", str(folder), "-j", "4", "--output-log", str(console)],
                   capture_output=True, check=False, timeout=300)
    return subprocess.run(["/usr/bin/python3", str(ROOT / "scripts" / "skip-summary"), str(folder),
                           str(console)], capture_output=True, text=True, timeout=60)


def test_every_skipped_case_is_listed_with_its_reason(test_folder):
    folder, _ = test_folder
    summary = run_and_summarise(folder)
    assert summary.returncode == 0, summary.stderr
    listed = sorted(line.strip() for line in summary.stdout.splitlines() if line.startswith("  "))
    py = "py_cases: test_cases.py::"
    assert listed == sorted([
        "Skips.WithAReason - no pty on this machine",
        "Skips.WithoutAReason - no reason given",
        py + "test_in_the_body - root reads any file",
        py + "test_marked - marked - with a dash",
        py + "test_in_a_fixture[a] - no private mount namespace",
        py + "test_in_a_fixture[b] - no private mount namespace",
    ]), summary.stdout
    assert "Skipped cases (6)" in summary.stdout


def test_a_test_that_rewrites_the_run_log_fails_the_summary(test_folder):
    folder, add_entry = test_folder
    add_entry("lists_the_live_folder", "ctest", "--test-dir", str(folder), "-N")
    summary = run_and_summarise(folder)
    assert summary.returncode == 1
    assert "a test rewrote it" in summary.stderr, summary.stderr


def test_no_skip_says_so(tmp_path):
    (tmp_path / "CTestTestfile.cmake").write_text("add_test(passes true)\n")
    summary = run_and_summarise(tmp_path)
    assert (summary.returncode, summary.stdout) == (0, "\nNo case was skipped.\n"), summary.stderr


def test_make_test_prints_the_summary_after_ctest():
    dry_run = subprocess.run(["make", "-n", "-C", str(ROOT), "test"], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, check=True).stdout
    recipe = dry_run[dry_run.index("ctest --test-dir"):]
    assert "--output-log" in recipe and "scripts/skip-summary" in recipe, dry_run
