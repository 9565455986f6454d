#!/usr/bin/env bash
# The tool's own peak RSS (VmHWM, read every 2 ms while it runs) as it relays the output of a
# fake terraform on `kavrel -a`: 256 MiB of lines of 100 B, 16 KiB and 4 MiB, on one and on two
# streams, into /dev/null. The project needs no AWS endpoint: the fake only writes lines.
#
#   tool_peak_bench.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?build directory}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/bin" "$work/shop/shop-dev/staging"
printf 'levels: 2\ntf_modules_dir: modules\nproject_config_file: project.yaml\nroot_profile: default\n' \
  > "$work/home/.kavrel.yaml"
printf 'project: shop\nregion: eu-west-1\nuse-sts: false\nroam-roles:\n  shop-dev: deployer\naccounts-mapping:\n  shop-dev: "111111111111"\n' \
  > "$work/shop/project.yaml"
printf '[shop-dev]\naws_access_key_id = AKIDBENCH\naws_secret_access_key = bench-secret\n' \
  > "$work/credentials"
cat > "$work/bin/terraform" <<EOF
#!/bin/sh
if [ "\$1" = apply ]; then exec "$build/relay_bench" --write 268435456 "\$BENCH_LINE" "\$BENCH_STREAMS"; fi
exit 0
EOF
chmod +x "$work/bin/terraform"

printf '%-8s %-8s %12s\n' "line" "streams" "peak RSS"
for line in 100 16384 4194304; do
  for streams in 1 2; do
    staging="$work/shop/shop-dev/staging"
    (cd "$staging" && HOME="$work/home" PATH="$work/bin:/usr/bin:/bin" PWD="$staging" \
      AWS_SHARED_CREDENTIALS_FILE="$work/credentials" BENCH_LINE=$line BENCH_STREAMS=$streams \
      exec "$build/kavrel" -a > /dev/null 2> "$work/log") &
    pid=$!
    peak=0
    while kill -0 "$pid" 2>/dev/null; do
      hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
      if [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ]; then peak=$hwm; fi
      sleep 0.002
    done
    wait "$pid" || { echo "tool_peak_bench: kavrel -a failed:" >&2; cat "$work/log" >&2; exit 1; }
    printf '%-8s %-8s %8.1f MiB\n' "$line" "$streams" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
  done
done
