#!/usr/bin/env bash
# Usage: first-run-test.sh BUILD_DIR
# The backend start of a local run (scripts/start-program runs start-local.sh the same way) on a
# fresh machine: a new HOME of mode 0700 and no data folder yet. As root this is the case where the
# postgres user cannot enter HOME: the server must come up, and HOME must stay closed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: first-run-test.sh BUILD_DIR}
home=$(mktemp -d "${TMPDIR:-/tmp}/veskar-first-run.XXXXXX")
chmod 0700 "$home"
data="$home/.local/share/veskar/localbase"
log="$home.log"
pid=""
fail() { echo "first-run-test: $*" >&2; [ -f "$log" ] && cat "$log" >&2; exit 1; }
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  # The cluster of a data folder the postgres user cannot reach lives in a folder of its own.
  cluster=$(sed -n 's/^veskar-localbase: database cluster in "\(.*\)"$/\1/p' "$log" 2>/dev/null | head -n1)
  if [ -n "$cluster" ] && [ -d "$cluster" ]; then rm -rf "$cluster"; fi
  rm -rf "$home" "$log"
}
trap cleanup EXIT

env -u XDG_DATA_HOME HOME="$home" "$here/start-local.sh" "$build" "" 0 >"$log" 2>&1 &
pid=$!
for _ in $(seq 1 1200); do
  [ -s "$data/localbase.json" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the server did not start"
  sleep 0.1
done
[ -s "$data/localbase.json" ] || fail "the server did not come up"

url=$(grep -o '"url": *"[^"]*"' "$data/localbase.json" | sed 's/.*: *"\(.*\)"/\1/')
key=$(grep -o '"anon_key": *"[^"]*"' "$data/localbase.json" | sed 's/.*: *"\(.*\)"/\1/')
reply=$(curl -s -o /dev/null -w '%{http_code}' -H "apikey: $key" -H 'Content-Type: application/json' \
  -d '{"email":"anna.nowak@szpital-a.test","password":"Veskar-test-A1"}' "$url/auth/v1/token?grant_type=password")
[ "$reply" = 200 ] || fail "sign-in with the demo account answered $reply"

[ "$(stat -c %a "$home")" = 700 ] || fail "HOME was opened to other accounts: mode $(stat -c %a "$home")"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || fail "the server ended with $status"
cluster=$(sed -n 's/^veskar-localbase: database cluster in "\(.*\)"$/\1/p' "$log" | head -n1)
[ -z "$cluster" ] || [ ! -e "$cluster/pgdata/postmaster.pid" ] || fail "the cluster in $cluster still runs"
echo "first-run-test: started and stopped in a closed HOME (cluster: ${cluster:-in the data folder})"
