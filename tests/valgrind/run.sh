#!/usr/bin/env bash
# valgrind memcheck over the unit tests and over a share of the end-to-end suite on the binary.
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
memcheck=(valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect
  --suppressions="$here/gtest.supp")
status=0
for t in "$build"/kavrel_*_tests; do
  [ -x "$t" ] || continue
  echo "valgrind: $(basename "$t")"
  # Interrupt tests depend on timing that valgrind slows beyond their margins, and under valgrind
  # an exec that fails ends the child with exit status 127 before it can report why.
  # The failing-ppoll test has its child change the tool's descriptor limit from outside, with
  # prlimit; valgrind keeps descriptors of its own above the limit it shows the program, and every
  # later fork under valgrind fails once the real limit is put back below them.
  if ! "${memcheck[@]}" "$t" --gtest_brief=1 --gtest_filter='-Interrupt*:*StartFailures*:*FailingPpoll*'; then
    echo "valgrind: $(basename "$t") FAILED" >&2
    status=1
  fi
done
echo "valgrind: end-to-end runs of the binary"
# The tests give the binary an environment of their own, so the wrapper names the real binary itself.
wrapper_dir=$(mktemp -d)
trap 'rm -rf "$wrapper_dir"' EXIT
printf '#!/bin/sh\nKAVREL_REAL_BIN=%s exec %s "$@"\n' "$(readlink -f "$build/kavrel")" "$here/kavrel-memcheck" \
  > "$wrapper_dir/kavrel"
chmod +x "$wrapper_dir/kavrel"
if ! KAVREL_BIN="$wrapper_dir/kavrel" /usr/bin/python3 -m pytest -q -p no:cacheprovider \
    "$root/tests/e2e/test_settings.py" "$root/tests/e2e/test_run_context.py" \
    "$root/tests/e2e/test_modules.py" "$root/tests/e2e/test_aws.py" "$root/tests/e2e/test_command_sets.py" \
    -k 'not wrong_secret'; then
  echo "valgrind: end-to-end runs FAILED" >&2
  status=1
fi
exit $status
