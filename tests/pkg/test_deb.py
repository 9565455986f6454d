"""`make deb` needs the build set and Debian's packaging tools only, not the test set."""
import re
import subprocess

from conftest import ROOT

# Build-Depends entries that another package provides.
PROVIDED_BY = {"debhelper-compat": "debhelper"}


def install_deps(*options):
    listed = subprocess.run(["bash", str(ROOT / "scripts" / "install-deps"), "--print", *options],
                            capture_output=True, text=True, check=True)
    return set(listed.stdout.split())


def build_depends():
    control = (ROOT / "debian" / "control").read_text()
    field = re.search(r"^Build-Depends:(.*(?:\n[ \t].*)*)", control, re.M).group(1)
    names = {re.sub(r"\(.*?\)|\[.*?\]|:\S+", "", entry).strip() for entry in field.split(",")}
    return {PROVIDED_BY.get(name, name) for name in names if name}


def test_make_deb_installs_the_package_set_only():
    dry_run = subprocess.run(["make", "-n", "-C", str(ROOT), "deb"], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, check=True).stdout
    runs = [line.split()[2:] for line in dry_run.splitlines() if "scripts/install-deps" in line]
    assert runs == [["--package"]], dry_run


def test_the_package_set_holds_every_build_dependency_and_no_test_tool():
    package_set = install_deps("--package")
    assert build_depends() - package_set == set()
    assert {"build-essential", "dpkg-dev"} <= package_set
    test_only = install_deps("--test") - install_deps()
    assert package_set & test_only == set()


def package_field(name):
    """A field of the binary package's stanza in debian/control, as the .deb carries it."""
    control = (ROOT / "debian" / "control").read_text()
    stanza = control[control.index("\nPackage: kavrel\n"):]
    value = re.search(rf"^{name}:(.*(?:\n[ \t].*)*)", stanza, re.M).group(1)
    return {entry.strip() for entry in value.split(",")}


def test_the_package_recommends_bash_completion():
    # A minimal image lacks it, and without it the bash completion the package holds never loads.
    assert "bash-completion" in package_field("Recommends")
