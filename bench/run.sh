#!/usr/bin/env bash
# Runs the benchmarks of BUILD_DIR: the relay throughput of run_command against cat (1 GiB by default,
# KAVREL_BENCH_BYTES to change it) and the start-up time of the no-action path.
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)

echo "== relay throughput (run_command vs cat)"
"$build/relay_bench"

echo
echo "== start-up: kavrel with no action flag (settings read, flag list printed), 200 runs"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf 'levels: 2\ntf_modules_dir: modules\nproject_config_file: project.yaml\nroot_profile: default\n' \
  > "$home/.kavrel.yaml"
runs=200
start=$(date +%s%N)
for _ in $(seq "$runs"); do HOME="$home" "$build/kavrel" >/dev/null 2>&1; done
end=$(date +%s%N)
echo "mean wall time per run: $(( (end - start) / runs / 1000 )) us"
/usr/bin/time -v env HOME="$home" "$build/kavrel" 2>&1 >/dev/null | grep -E 'Maximum resident' || true

echo
echo "== module fetch (-u): default, locked cold, locked warm, against parallel shallow clones"
bash "$here/modules_bench.sh" "$build/kavrel"
