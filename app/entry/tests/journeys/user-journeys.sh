#!/usr/bin/env bash
# The user journeys (UserJourneys.cpp) on a private Xvfb screen as account A against the local
# backend, with a fresh profile, a private cupsd with its cups-pdf queue and a private SANE
# configuration with the `test` device; the frames stay as OUT_DIR/journey-*.png.
# Usage: user-journeys.sh JOURNEYS SEED LOCALBASE_JSON SEED_FIXTURES READER CUPS_FIXTURE BUILD_SETTINGS OUT_DIR WORK_DIR
set -euo pipefail
journeys=$1 seed=$2 json=$3 fixtures=$4 reader=$5 cups_fixture=$6 settings=$7 out=$8 work=$9
email=anna.nowak@szpital-a.test
password=Veskar-test-A1
rm -rf "$work"
mkdir -p "$work/fb" "$work/profile/data" "$work/profile/config" "$work/profile/cache" "$work/profile/runtime" \
         "$work/home/Dokumenty/skany" "$work/sane" "$out"
chmod 0700 "$work/profile/runtime"
rm -f "$out"/journey-*.png

xvfb_pid="" cups_started=""
stop() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$cups_started" ] && "$cups_fixture" stop "$work/cups" >/dev/null 2>&1 || true
  wait 2>/dev/null || true
}
trap stop EXIT
started=$(date +%s)

# The developer mode's PIN of this build.
pin=$(grep -o '"devModePin": *"[^"]*"' "$settings" | sed 's/.*: *"\(.*\)"/\1/')
[ -n "$pin" ] || { echo "no developer PIN in $settings" >&2; exit 1; }

# A private print server; cups-pdf writes each job into the submitting user's ~/PDF (from the
# password database, whatever $HOME says).
"$cups_fixture" start "$work/cups" >"$work/cups.log" 2>&1 || { cat "$work/cups.log" >&2; exit 1; }
cups_started=1
printed="$(getent passwd "$(id -u)" | cut -d: -f6)/PDF"
mkdir -p "$printed"

# SANE's test backend (Debian ships it switched off), A4 high, one page per pass.
printf 'test\n' >"$work/sane/dll.conf"
printf 'number_of_devices 1\ngeometry_max 300.0\ntest-picture "Grid"\n' >"$work/sane/test.conf"

# The journey creates its survey in the creator under a title of its own, then has veskar-seed fill
# its printed form with markgen's pen (expected.json says what was marked).
title="Podróż użytkownika $(date +%Y%m%d%H%M%S)-$$"
echo "prepared in $(( $(date +%s) - started )) s"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -fbdir "$work/fb" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=":$(head -n1 "$work/display")"

status=0
# No platform theme: the toolkit's own file dialog, as on a desktop without one. VESKAR_JOURNEYS_WRAP
# runs the program under a debugger when set (for example "gdb -batch -ex run -ex bt --args").
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORMTHEME DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    HOME="$work/home" XDG_DATA_HOME="$work/profile/data" XDG_CONFIG_HOME="$work/profile/config" \
    XDG_CACHE_HOME="$work/profile/cache" XDG_RUNTIME_DIR="$work/profile/runtime" \
    CUPS_SERVER="$work/cups/cups.sock" SANE_CONFIG_DIR="$work/sane" \
    ${VESKAR_JOURNEYS_WRAP:-} "$journeys" "$work/fb/Xvfb_screen0" "$out" "server=$json" "email=$email" "seed=$seed" \
    "seedNumber=$(( $$ % 1000 + 1 ))" "filled=$work/filled" "title=$title" "queue=veskar-pdf" "printed=$printed" "pin=$pin" "scans=$work/home/Dokumenty/skany" \
    "expected=$work/filled/expected.json" "saves=$work/home/Dokumenty/zapisane" "reader=$reader" \
    <<<"$password" || status=$?
if [ "$status" -ne 0 ]; then
  echo "the program's log:" >&2
  find "$work/profile" -name '*.log' -exec tail -n 40 {} \; >&2 2>/dev/null || true
fi
echo "journeys took $(( $(date +%s) - started )) s"
exit "$status"
