#!/usr/bin/env bash
# Runs kavrel on the two bundled example projects in a throwaway directory and HOME, with a
# local AWS-compatible endpoint and stand-ins for terraform (never the real one):
# - shop, the default command set (Terraform 0.7-0.8): the first-run questionnaire, the flag list,
#   -u (modules cloned from local repositories), -s (state bucket, then remote config), -p, -a;
# - market, backend-init: true (Terraform 0.9 and later, OpenTofu): -s (state bucket, then init),
#   -p, -a and -o.
# Each stand-in accepts only the command grammar of the release it stands for (see
# tests/e2e/standins), so the demo shows which command set fits which Terraform.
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

# Headings in bold on a terminal, plain in a pipe or a log file.
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; else bold= plain=; fi
step() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }

# The questionnaire's output as a terminal would show it: each prompt on a line of its own, with
# the answer after it (piped-in answers are not echoed, so the prompts would run together). The
# prompts are the tool's own bytes; only the answers and line ends are added here.
show_answered() {
  awk -v answers="$2" '
    BEGIN { n = split(answers, answer, " ") }
    asking {
      rest = $0
      for (i = 1; i <= n && (end = index(rest, ": ")) > 0; i++) {
        print substr(rest, 1, end + 1) answer[i]
        rest = substr(rest, end + 2)
      }
      if (rest != "") print rest
      asking = 0
      next
    }
    { print }
    /^Configuring Kavrel/ { asking = 1 }
  ' "$1"
}

cat <<INTRO
Kavrel demo: the tool at $kavrel
run on the two example projects in $here (shop and market).
Nothing leaves this machine: AWS is a local AWS-compatible endpoint on 127.0.0.1
(tests/e2e/aws_endpoint.py), terraform is a stand-in that only says what it was asked to run
(tests/e2e/standins), the modules come from local git repositories, and HOME is a throwaway
directory, so your own ~/.aws and ~/.kavrel.yaml are neither read nor changed. Everything is
removed at the end.
INTRO

export HOME="$work/home"
mkdir -p "$HOME"
cp -r "$here/shop" "$here/market" "$work/"

# One directory per stand-in, each holding it under the name "terraform".
for release in 0.8 1.x; do
  mkdir -p "$work/standin-$release"
  ln -s "$root/tests/e2e/standins/terraform-$release" "$work/standin-$release/terraform"
done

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
[market-dev]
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
path_without_standin=$PATH
# Keep git quiet about cloning a tag into a detached HEAD.
export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=advice.detachedHead GIT_CONFIG_VALUE_0=false

cd "$work/shop/shop-dev/staging"
export PWD="$work/shop/shop-dev/staging"
export PATH="$work/standin-0.8:$path_without_standin"

step "Project shop, default command set (Terraform 0.7-0.8); terraform is the 0.8 stand-in"
step "First run: the questionnaire (the demo types the answers), then the flag list, since no action flag was given"
answers="2 project.yaml modules default"
status=0
printf '%s\n' $answers | "$kavrel" > "$work/questionnaire.out" 2> "$work/questionnaire.err" || status=$?
show_answered "$work/questionnaire.out" "$answers"
cat "$work/questionnaire.err" >&2
[ "$status" -eq 0 ] || exit "$status"
echo "--- the settings file it wrote, ~/.kavrel.yaml:"
cat "$HOME/.kavrel.yaml"

step "kavrel -u: rebuild ../modules from ../Terrafile"
"$kavrel" -u
ls -1 ../modules

step "kavrel -s: state bucket on the local endpoint ($endpoint), then remote config"
"$kavrel" -s

step "kavrel -p -t module.web: plan"
"$kavrel" -p -t module.web

step "kavrel -a: apply the saved plan"
"$kavrel" -a

cd "$work/market/market-dev/staging"
export PWD="$work/market/market-dev/staging"
export PATH="$work/standin-1.x:$path_without_standin"

step "Project market, backend-init: true (Terraform 0.9 and later, OpenTofu); terraform is the 1.x stand-in"
echo "--- ../../project.yaml:"
cat ../../project.yaml

step "kavrel -s: state bucket, then terraform init with the backend settings (state-lock adds use_lockfile)"
"$kavrel" -s
echo "--- .terraform/terraform.tfstate, the backend record that init left and kavrel checked:"
cat .terraform/terraform.tfstate
echo

step "kavrel -p -t null_resource.banner: plan; .terraform is kept, it holds the providers"
"$kavrel" -p -t null_resource.banner

step "kavrel -a -t null_resource.banner: the saved plan already holds the target, so a warning says it is not passed again"
"$kavrel" -a -t null_resource.banner

step "kavrel -o: init, then the outputs"
"$kavrel" -o

step "Done. What next"
cat <<EOF
The tool the demo ran is $kavrel.
To have kavrel on your PATH: make install PREFIX=\$HOME/.local (then ~/.local/bin must be on
PATH), or make install as root (sudo make install elsewhere) for /usr/local.
For a real run you need Terraform (or OpenTofu), AWS credentials and a project tree: see
"First real run" in README.md.
EOF
