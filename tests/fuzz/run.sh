#!/usr/bin/env bash
# Runs every fuzz target in BUILD_DIR (or only the one named by TARGET) for SECONDS each, starting
# from the kept regression inputs (tests/fuzz/corpus/NAME/); any crash, leak or sanitizer report
# fails the run. Usage: run.sh BUILD_DIR [SECONDS [TARGET]]
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
seconds=${2:-60}
only=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for target in "$build"/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  [ -z "$only" ] || [ "$name" = "$only" ] || continue
  corpus="$here/corpus/$name"
  work=$(mktemp -d)
  mkdir -p "$corpus"
  echo "fuzz: $name for ${seconds}s"
  if ! (cd "$work" && "$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -print_final_stats=0 "$work" "$corpus" >"$work/log" 2>&1); then
    echo "fuzz: $name FAILED; last lines of its log:" >&2
    tail -n 40 "$work/log" >&2
    for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
      [ -e "$f" ] && cp "$f" "$corpus/" && echo "fuzz: kept $f in $corpus" >&2
    done
    status=1
  fi
  rm -rf "$work"
done
exit $status
