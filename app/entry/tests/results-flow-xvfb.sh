#!/usr/bin/env bash
# Runs the results flow once on a private Xvfb screen (the xcb platform, as users have it); the flow
# saves its window pictures into the build's screenshots folder.
# Usage: results-flow-xvfb.sh RESULTS_FLOW_TESTS WORK_DIR
set -euo pipefail
tests=$1 work=$2
rm -rf "$work"
mkdir -p "$work/runtime"
chmod 0700 "$work/runtime"

xvfb_pid=""
stop() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; wait 2>/dev/null || true; }
trap stop EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

env -u WAYLAND_DISPLAY DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
    "$tests" --gtest_filter='ResultsFlowTest.*'
