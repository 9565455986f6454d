#!/usr/bin/env bash
# Runs the benchmarks of BUILD_DIR in one go: the relay against cat and a splice reader, the
# start-up of the tool against a hello world linked with the same libraries, starting a child
# against posix_spawn and fork, and the module fetch against parallel shallow clones. Prints the machine's load before and after, since other work
# on the machine shows in every figure.
#
#   run.sh BUILD_DIR   (KAVREL_BENCH_BYTES, KAVREL_BENCH_BASELINE: see relay_bench.cpp;
#                       KAVREL_BENCH_MODULES, KAVREL_BENCH_OTHER_FS: see modules_bench.sh)
set -euo pipefail
build=$(realpath "${1:?build directory}")
here=$(cd "$(dirname "$0")" && pwd)

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== relay: run_command's line relay against cat and a splice reader"
"$build/relay_bench"

echo
echo "== the tool's own peak RSS relaying a fake terraform's 256 MiB of lines on kavrel -a"
bash "$here/tool_peak_bench.sh" "$build"

echo
echo "== start-up: kavrel with no action flag (settings read, flag list printed) against a hello"
echo "   world linked with the same libraries, 200 runs each, in turn"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf 'levels: 2\ntf_modules_dir: modules\nproject_config_file: project.yaml\nroot_profile: default\n' \
  > "$home/.kavrel.yaml"
HOME="$home" "$build/startup_bench" 200 "$build/kavrel" -- "$build/hello_bench"

echo
echo "== spawn: the process layer against posix_spawn and fork, with a small and a large heap"
"$build/spawn_bench" 300 0
"$build/spawn_bench" 300 256

echo
echo "== module fetch (-u): default, locked cold and warm, against parallel shallow clones"
bash "$here/modules_bench.sh" "$build/kavrel"

echo
echo "== load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
