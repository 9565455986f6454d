#!/usr/bin/env bash
# Runs kavrel on the bundled example project in a throwaway directory and HOME:
# the first-run questionnaire, the flag list, -u (modules cloned from local repositories),
# -s (state bucket on a local AWS-compatible endpoint), -p and -a (with a stand-in terraform).
set -euo pipefail
kavrel=$(readlink -f "${1:?usage: demo.sh PATH-TO-KAVREL}")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
work=$(mktemp -d)
endpoint_pid=
cleanup() {
  [ -n "$endpoint_pid" ] && kill "$endpoint_pid" 2>/dev/null && wait "$endpoint_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

export HOME="$work/home"
mkdir -p "$HOME"
cp -r "$here/shop" "$work/shop"

# Local module repositories, one tagged v1.0.0 and one on branch main.
mkdir -p "$work/repos"
for m in network web; do
  src="$work/src-$m"
  cp -r "$here/modules/$m" "$src"
  git -C "$src" init -q -b main
  git -C "$src" add .
  git -C "$src" -c user.name=demo -c user.email=demo@example.invalid commit -q -m "$m module"
  git -C "$src" tag v1.0.0
  git clone -q --bare "$src" "$work/repos/$m.git"
done

# Demo-only credentials for the local endpoint; they mean nothing anywhere else.
mkdir -p "$HOME/.aws"
cat > "$HOME/.aws/credentials" <<'CREDS'
[shop-dev]
aws_access_key_id = AKIADEMOSHOPDEV0001
aws_secret_access_key = demo-secret-for-the-local-endpoint-only
CREDS

cat > "$work/accounts.json" <<'ACCOUNTS'
{"users": [{"access_key_id": "AKIADEMOSHOPDEV0001",
            "secret_access_key": "demo-secret-for-the-local-endpoint-only",
            "account_id": "111111111111"}]}
ACCOUNTS
/usr/bin/python3 "$root/tests/e2e/aws_endpoint.py" --port 0 --region eu-west-1 \
  --accounts-file "$work/accounts.json" > "$work/endpoint.out" 2> "$work/endpoint.err" &
endpoint_pid=$!
for _ in $(seq 1 100); do [ -s "$work/endpoint.out" ] && break; sleep 0.1; done
endpoint=$(head -n 1 "$work/endpoint.out")
export AWS_ENDPOINT_URL="$endpoint"
export PATH="$here/bin:$PATH"
# Keep git quiet about cloning a tag into a detached HEAD.
export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=advice.detachedHead GIT_CONFIG_VALUE_0=false

cd "$work/shop/shop-dev/staging"
export PWD="$work/shop/shop-dev/staging"

step "First run: the questionnaire, answered from a here-document, then the flag list"
"$kavrel" <<'ANSWERS'
2
project.yaml
modules
default
ANSWERS
echo "--- $HOME/.kavrel.yaml:"
cat "$HOME/.kavrel.yaml"

step "kavrel -u: rebuild ../modules from ../Terrafile"
"$kavrel" -u
ls -1 ../modules

step "kavrel -s: state bucket on the local endpoint ($endpoint), then remote state"
"$kavrel" -s

step "kavrel -p -t module.web: plan (terraform here is the demo's stand-in)"
"$kavrel" -p -t module.web

step "kavrel -a: apply the saved plan"
"$kavrel" -a

step "Done"
