#!/usr/bin/env bash
# An update framework's hook run ends at once with 0 and never starts the application: "App started"
# must not reach the log. A normal start on the same kind of profile shows that the log is where this
# script looks, so the absence means something.
# Usage: updater-hook.sh VESKAR WORK_DIR
set -euo pipefail
veskar=$1 work=$2
rm -rf "$work"
mkdir -p "$work/normal" "$work/hook"

profile() {  # profile DIR: the environment of a private profile on the offscreen platform
  echo QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache"
}

# Control: without the switch the program keeps running and logs its start.
env $(profile "$work/normal") "$veskar" >"$work/normal.out" 2>&1 &
app_pid=$!
trap 'kill "$app_pid" 2>/dev/null || true' EXIT
seen=no
for _ in $(seq 1 100); do
  if grep -rqs "App started" "$work/normal/data"; then seen=yes; break; fi
  sleep 0.1
done
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
trap - EXIT
if [ "$seen" != yes ]; then
  echo "a normal start never logged \"App started\" under $work/normal/data" >&2
  exit 1
fi

status=0
timeout 20 env $(profile "$work/hook") "$veskar" --veloapp-updated >"$work/hook.out" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "the hook run ended with $status, expected 0" >&2
  cat "$work/hook.out" >&2
  exit 1
fi
if grep -rqs "App started" "$work/hook" "$work/hook.out"; then
  echo "the hook run started the application:" >&2
  grep -rs "App started" "$work/hook" "$work/hook.out" >&2
  exit 1
fi
echo "hook run ended with 0 and logged no start"
