"""Every CTest name reads as what it tests and is the same in every build, so a name copied from
one run selects the same test in the next (ctest -R)."""
import re
import shutil
import subprocess

# What GoogleTest prints for a parameter it cannot show: the bytes of the value, which hold
# addresses and so differ from build to build.
BYTE_DUMP = re.compile(r"\d+-byte object|<[0-9A-F]{2}(-[0-9A-F]{2})+")
# A parameterised case named by its index alone (no name generator), value- or type-parameterised.
INDEX_ONLY = re.compile(r"^[^ ]+/[^ ./]+\.[^ /]+/\d+$|^[^ ]+/\d+\.[^ /]+$")


def ctest_names(build_dir, scratch):
    """The names ctest -N lists, read from a copy of the build's CTestTestfile.cmake files: ctest
    writes Testing/Temporary/LastTest.log below the folder it lists, and in the live build that is
    the log of the run this test is part of."""
    for testfile in build_dir.rglob("CTestTestfile.cmake"):
        copy = scratch / testfile.relative_to(build_dir)
        copy.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(testfile, copy)
    listed = subprocess.run(["ctest", "--test-dir", str(scratch), "-N"], capture_output=True,
                            text=True, check=True, timeout=120).stdout
    return re.findall(r"^\s*Test\s+#\d+: (.*)$", listed, re.M)


def test_no_name_holds_a_printed_parameter_or_an_index(build_dir, tmp_path):
    names = ctest_names(build_dir, tmp_path)
    assert names, "ctest -N listed no tests"
    unreadable = [name for name in names
                  if "GetParam()" in name or "TypeParam" in name or BYTE_DUMP.search(name)
                  or INDEX_ONLY.search(name)]
    assert unreadable == [], ("name these cases with a name generator in INSTANTIATE_TEST_SUITE_P: "
                              + ", ".join(unreadable))
