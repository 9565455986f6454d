#!/usr/bin/env bash
# The module fetch (-u) on local bare repositories, side by side in one run: today's default mode
# (one `git clone -b` after another), the locked mode with a cold cache and again with a warm one
# (the cache beside the project, and on another filesystem), and `xargs -P8 git clone --depth 1 -b`
# as the reference. Two kinds of repositories: "tree" (20 commits each changing three .tf files
# and adding three text files, v1 at the 15th) and "file" (15 commits of one 27 KB file, v1 at the
# last); 50 and 200 modules of each. Prints the best of ROUNDS wall times of each case and the
# ratios to the reference, the cases of one size and kind interleaved.
#
#   modules_bench.sh KAVREL_BINARY [ROUNDS]   (default 3 rounds)
#   KAVREL_BENCH_MODULES="50 200"             the module counts
#   KAVREL_BENCH_OTHER_FS=DIR                 a directory on another filesystem than TMPDIR for
#                                             the second cache (default /dev/shm)
set -euo pipefail
kavrel=$(realpath "${1:?kavrel binary}")
rounds=${2:-3}
read -r -a counts <<< "${KAVREL_BENCH_MODULES:-50 200}"
largest=$(printf '%s\n' "${counts[@]}" | sort -n | tail -1)
work=$(mktemp -d)
other_fs_root=${KAVREL_BENCH_OTHER_FS:-/dev/shm}
other=$(mktemp -d -p "$other_fs_root")
trap 'chmod -R u+rwx "$work" "$other" 2>/dev/null; rm -rf "$work" "$other"' EXIT
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.invalid
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.invalid GIT_CONFIG_NOSYSTEM=1

if [ "$(stat -f -c %i "$work")" = "$(stat -f -c %i "$other")" ]; then
  echo "modules_bench: $other is on the same filesystem as $work" >&2
  exit 1
fi
echo "project and first cache on $(stat -f -c %T "$work") ($work), second cache on" \
  "$(stat -f -c %T "$other") ($other)"

make_tree_repo() {  # DIR: 20 commits of three .tf files and three new text files each; v1 at 15
  local w=$1 c f
  for c in $(seq 1 20); do
    for f in main variables outputs; do
      printf 'resource "null_resource" "r%s" {}\n' "$c" >> "$w/$f.tf"
      seq $((c * 50)) > "$w/$f.$c.txt"
    done
    git -C "$w" add -A
    git -C "$w" commit -q -m "change $c"
    if [ "$c" = 15 ]; then git -C "$w" tag v1; fi
  done
}
make_file_repo() {  # DIR: 15 commits of one 27 KB file; v1 at the last
  local w=$1 c
  for c in $(seq 1 15); do
    seq "$c" $((c + 5500)) > "$w/main.tf"
    git -C "$w" add -A
    git -C "$w" commit -q -m "change $c"
  done
  git -C "$w" tag v1
}

for kind in tree file; do
  echo "making $largest repositories of kind $kind..." >&2
  for i in $(seq -w 1 "$largest"); do
    w="$work/src/$kind$i"
    git init -q -b main "$w"
    printf 'module %s\n' "$i" > "$w/README"
    "make_${kind}_repo" "$w"
    git clone -q --bare "$w" "$work/repos/$kind/m$i.git"
    rm -rf "$w"
  done
done

mkdir -p "$work/home"
printf 'levels: 2\ntf_modules_dir: modules\nproject_config_file: project.yaml\nroot_profile: default\n' \
  > "$work/home/.kavrel.yaml"

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
best() { tr ' ' '\n' | grep . | sort -n | head -1; }

# One size and kind: KIND COUNT.
measure() {
  local kind=$1 count=$2
  local project="$work/p/$kind$count/shop" repos="$work/repos/$kind"
  mkdir -p "$project/shop-dev/staging"
  (cd "$repos" && printf '%s\n' m*.git) | head -n "$count" > "$work/list"
  while read -r repo; do
    printf '%s:\n  source: %s\n  version: v1\n' "${repo%.git}" "$repos/$repo"
  done < "$work/list" > "$project/shop-dev/Terrafile"

  # Every case starts without a modules directory, as the reference does: removing the one
  # before would be timed with the next case.
  run_kavrel() {  # CACHE_HOME
    (cd "$project/shop-dev/staging" && HOME="$work/home" XDG_CACHE_HOME="$1" PWD="$PWD" \
      "$kavrel" -u > /dev/null 2>&1) || echo "modules_bench: kavrel -u failed" >&2
  }
  reference() {
    rm -rf "$work/ref" && mkdir "$work/ref"
    local start; start=$(date +%s%N)
    xargs -P8 -I{} git -c advice.detachedHead=false clone -q --depth 1 -b v1 \
      "file://$repos/{}" "$work/ref/{}" < "$work/list"
    ms "$start"
  }
  default_mode() {
    printf 'project: shop\n' > "$project/project.yaml"
    rm -rf "$project/shop-dev/modules"
    local start; start=$(date +%s%N)
    run_kavrel "$work/cache"
    ms "$start"
  }
  locked() {  # CACHE_HOME cold|warm
    printf 'project: shop\nterrafile-lock: true\n' > "$project/project.yaml"
    if [ "$2" = cold ]; then rm -rf "$1" "$project/shop-dev/Terrafile.lock"; fi
    rm -rf "$project/shop-dev/modules"
    local start; start=$(date +%s%N)
    run_kavrel "$1"
    ms "$start"
  }
  locked_cold() { locked "$work/cache" cold; }
  locked_warm() { locked "$work/cache" warm; }
  locked_cold_other_fs() { locked "$other/cache" cold; }
  locked_warm_other_fs() { locked "$other/cache" warm; }

  local names="reference default_mode locked_cold locked_warm locked_cold_other_fs locked_warm_other_fs"
  declare -A times
  for name in $names; do times[$name]=""; done
  for _ in $(seq "$rounds"); do
    for name in $names; do times[$name]+="$($name) "; done
  done
  local ref; ref=$(echo "${times[reference]}" | best)
  for name in $names; do
    local t; t=$(echo "${times[$name]}" | best)
    printf '%-6s %7s  %-22s %8d %8s\n' "$kind" "$count" "$name" "$t" \
      "$(awk -v a="$t" -v b="$ref" 'BEGIN { printf "%.2f", a / b }')"
  done
  rm -rf "$work/p/$kind$count" "$work/cache" "$other/cache"
}

printf '%-6s %7s  %-22s %8s %8s\n' "kind" "modules" "case (best of $rounds)" "ms" "x ref"
for count in "${counts[@]}"; do
  for kind in tree file; do measure "$kind" "$count"; done
done
