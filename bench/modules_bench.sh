#!/usr/bin/env bash
# The module fetch (-u) on 50 local bare repositories with real history, side by side in one run:
# today's default mode (one `git clone -b` after another), the locked mode with a cold cache and
# again with a warm one, and `xargs -P8 git clone --depth 1 -b` as the reference. Prints the best
# of ROUNDS wall times of each and the ratios to the reference.
#
#   modules_bench.sh KAVREL_BINARY [ROUNDS]   (default 3 rounds)
set -euo pipefail
kavrel=$(realpath "${1:?kavrel binary}")
rounds=${2:-3}
modules=50
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.invalid
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.invalid GIT_CONFIG_NOSYSTEM=1

echo "making $modules repositories of 20 commits each..." >&2
for i in $(seq -w 1 "$modules"); do
  w="$work/src/w$i"
  git init -q -b main "$w"
  for c in $(seq 1 20); do
    for f in main variables outputs; do
      printf 'resource "null_resource" "r%s_%s" {}\n' "$c" "$i" >> "$w/$f.tf"
      seq $((c * 50)) > "$w/$f.$c.txt"
    done
    git -C "$w" add -A
    git -C "$w" commit -q -m "change $c"
    if [ "$c" = 15 ]; then git -C "$w" tag v1; fi
  done
  git clone -q --bare "$w" "$work/repos/m$i.git"
  rm -rf "$w"
done

project="$work/p/shop"
mkdir -p "$project/shop-dev/staging" "$work/home"
printf 'levels: 2\ntf_modules_dir: modules\nproject_config_file: project.yaml\nroot_profile: default\n' \
  > "$work/home/.kavrel.yaml"
for i in $(seq -w 1 "$modules"); do
  printf 'm%s:\n  source: %s\n  version: v1\n' "$i" "$work/repos/m$i.git"
done > "$project/shop-dev/Terrafile"

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
# Every case starts without a modules directory, as the reference does: removing the one before
# (50 full clones in the default mode) would be timed with the next case.
run_kavrel() {
  (cd "$project/shop-dev/staging" && HOME="$work/home" XDG_CACHE_HOME="$work/cache" PWD="$PWD" \
    "$kavrel" -u > /dev/null 2>&1)
}
best() { sort -n | head -1; }

reference() {
  rm -rf "$work/ref" && mkdir "$work/ref"
  local start; start=$(date +%s%N)
  ls "$work/repos" | xargs -P8 -I{} git -c advice.detachedHead=false clone -q --depth 1 -b v1 \
    "file://$work/repos/{}" "$work/ref/{}"
  ms "$start"
}
default_mode() {
  printf 'project: shop\n' > "$project/project.yaml"
  rm -rf "$project/shop-dev/modules"
  local start; start=$(date +%s%N)
  run_kavrel
  ms "$start"
}
locked_cold() {
  printf 'project: shop\nterrafile-lock: true\n' > "$project/project.yaml"
  rm -rf "$work/cache" "$project/shop-dev/Terrafile.lock"
  rm -rf "$project/shop-dev/modules"
  local start; start=$(date +%s%N)
  run_kavrel
  ms "$start"
}
locked_warm() {
  printf 'project: shop\nterrafile-lock: true\n' > "$project/project.yaml"
  rm -rf "$project/shop-dev/modules"
  local start; start=$(date +%s%N)
  run_kavrel
  ms "$start"
}

declare -A times
for name in reference default_mode locked_cold locked_warm; do times[$name]=""; done
for _ in $(seq "$rounds"); do
  for name in reference default_mode locked_cold locked_warm; do
    times[$name]+="$($name) "
  done
done
ref=$(echo "${times[reference]}" | tr ' ' '\n' | grep . | best)
printf '%-44s %8s %8s\n' "case ($modules modules, best of $rounds)" "ms" "x ref"
for name in default_mode locked_cold locked_warm reference; do
  t=$(echo "${times[$name]}" | tr ' ' '\n' | grep . | best)
  printf '%-44s %8d %8s\n' "$name" "$t" "$(awk -v a="$t" -v b="$ref" 'BEGIN { printf "%.2f", a / b }')"
done
