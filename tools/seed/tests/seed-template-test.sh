#!/usr/bin/env bash
# veskar-seed template against the localbase fixture: publishes a draft file as account A and reads the
# template back; a server not marked local and a wrong password are refused with a non-zero exit.
set -euo pipefail
seed=$1 json=$2 draft=$3 work=$4
rm -rf "$work"; mkdir -p "$work"

out=$(echo 'Veskar-test-A1' | "$seed" template --server "$json" --email anna.nowak@szpital-a.test "$draft")
echo "published: $out"
[[ "$out" =~ ^[0-9a-f-]{36}\ [0-9A-Z]{4,12}$ ]] || { echo "unexpected output: $out" >&2; exit 1; }

if echo 'wrong-password' | "$seed" template --server "$json" --email anna.nowak@szpital-a.test "$draft" 2>"$work/err"; then
  echo "a wrong password was accepted" >&2; exit 1
fi

# A copy of the server file beside a config that does not say local: refused before anything is sent.
mkdir -p "$work/remote"
cp "$json" "$work/remote/localbase.json"
echo '{"local": false}' >"$work/remote/config.json"
if echo 'Veskar-test-A1' | "$seed" template --server "$work/remote/localbase.json" --email anna.nowak@szpital-a.test "$draft" 2>"$work/err"; then
  echo "a server not marked local was seeded" >&2; exit 1
fi
grep -q 'refusing to seed' "$work/err"
echo "seed template: ok"
