#!/usr/bin/env bash
# Starts the program signed out (a fresh profile) on a private Xvfb screen and waits until the screen
# shows the login page; the last frame is kept as a PNG.
# Usage: login-screenshot.sh VESKAR XWD_TO_PNG OUTPUT_PNG WORK_DIR [corrupt-store]
# With "corrupt-store" the profile starts with a preferences file that is not a valid store: the program
# must move it aside and still open the login page.
set -euo pipefail
veskar=$1 convert=$2 output=$3 work=$4 mode=${5:-}
rm -rf "$work"
mkdir -p "$work/fb" "$work/profile/data" "$work/profile/config" "$work/profile/cache" "$work/profile/runtime" "$(dirname "$output")"
chmod 0700 "$work/profile/runtime"
store_dir="$work/profile/data/Veskar/veskar"
if [ "$mode" = corrupt-store ]; then
  mkdir -p "$store_dir"
  printf '{"supabase.session": "cut off' >"$store_dir/settings_store.json"
fi

xvfb_pid="" app_pid=""
stop() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -fbdir "$work/fb" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"

env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/profile/data" \
    XDG_CONFIG_HOME="$work/profile/config" XDG_CACHE_HOME="$work/profile/cache" \
    XDG_RUNTIME_DIR="$work/profile/runtime" "$veskar" >"$work/veskar.log" 2>&1 &
app_pid=$!

# The window sits at (10, 10) and is 1280 x 720; the splash alone lasts 2 s.
for _ in $(seq 1 60); do
  sleep 0.5
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "the program ended early" >&2; cat "$work/veskar.log" >&2; exit 1
  fi
  if "$convert" --login-page "$work/fb/Xvfb_screen0" "$output" 10 10 1280 720 >"$work/check.log"; then
    cat "$work/check.log"
    if [ "$mode" = corrupt-store ]; then
      if [ ! -f "$store_dir/settings_store.corrupt.json" ] || grep -q 'cut off' "$store_dir/settings_store.json" 2>/dev/null; then
        echo "the corrupt preferences file was not moved aside" >&2; ls -la "$store_dir" >&2; exit 1
      fi
    fi
    echo "login page shown: $output"
    exit 0
  fi
done
cat "$work/check.log" >&2
echo "the login page did not appear; last frame: $output" >&2
exit 1
