#!/usr/bin/env bash
# Runs a scripted tour of the real shell (ScreenTour.cpp) on a private Xvfb screen as account A
# against the local backend, on data seeded the way users make it; the frames stay as PNGs.
# Usage: screen-tour.sh creator|printing|results|scanning TOUR SEED LOCALBASE_JSON SEED_FIXTURES OUT_DIR WORK_DIR [CUPS_FIXTURE]
#   creator   a template published by veskar-seed and a draft in the profile: the catalogue, the
#             creator opened from the draft, the generate page after publishing it
#   printing  a linked-pages template and a private cupsd: ready, the queue refusing jobs
#             (cupsreject), then accepting again (cupsaccept) and the run resumed to success
#   results   the demo data (veskar-seed demo): the summary of the satisfaction survey over the whole
#             period, its chart report page with the preview, the response export dialog
#   scanning  the demo's folder of filled pages imported on the scanning screen: the finished
#             session, the list of read pages and the page viewer
set -euo pipefail
scenario=$1 tour=$2 seed=$3 json=$4 fixtures=$5 out=$6 work=$7 cups_fixture=${8:-}
email=anna.nowak@szpital-a.test
password=Veskar-test-A1
rm -rf "$work"
mkdir -p "$work/fb" "$work/profile/data" "$work/profile/config" "$work/profile/cache" "$work/profile/runtime" "$out"
chmod 0700 "$work/profile/runtime"
rm -f "$out/$scenario"-*.png

xvfb_pid="" cups_started=""
stop() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$cups_started" ] && "$cups_fixture" stop "$work/cups" >/dev/null 2>&1 || true
  wait 2>/dev/null || true
}
trap stop EXIT

# Publishes a draft file with another title as A; prints "<uid> <short uid>".
publish() {
  local draft=$1 title=$2 file="$work/$(basename "$1")"
  sed "s/\"title\":\"[^\"]*\"/\"title\":\"$title\"/" "$draft" >"$file"
  echo "$password" | "$seed" template --server "$json" --email "$email" "$file"
}

case "$scenario" in
  creator)
    read -r _ short_uid < <(publish "$fixtures/satisfaction-draft.json" "Ankieta satysfakcji — katalog")
    # The creator's drafts folder of the fresh profile holds one draft, as the creator writes it.
    drafts="$work/profile/data/Veskar/veskar/drafts"
    mkdir -p "$drafts"
    draft_uid=$(grep -o '"uid":"[^"]*"' "$fixtures/satisfaction-draft.json" | head -n1 | cut -d'"' -f4)
    sed -e 's/"name":"[^"]*"/"name":"Szkic ankiety satysfakcji"/' \
        -e 's/"title":"[^"]*"/"title":"Ankieta satysfakcji — szkic"/' \
        "$fixtures/satisfaction-draft.json" >"$drafts/$draft_uid.json"
    args=("shortUid=$short_uid")
    ;;
  printing)
    # A private print server: the tour stops and starts its queue.
    "$cups_fixture" start "$work/cups" >"$work/cups.log" 2>&1 || { cat "$work/cups.log" >&2; exit 1; }
    cups_started=1
    export CUPS_SERVER="$work/cups/cups.sock"
    title="Ankieta wypisowa — drukowanie"
    read -r _ short_uid < <(publish "$fixtures/discharge-linked-draft.json" "$title")
    args=("shortUid=$short_uid" "title=$title" "queue=veskar-pdf")
    ;;
  results)
    # The demo is idempotent: a rerun on the same server adds nothing.
    demo=$(echo "$password" | "$seed" demo --server "$json" --draft "$fixtures/satisfaction-draft.json" \
           --scans "$work/demo-scans")
    short_uid=$(sed -n 's/^demo: templates \([0-9A-Z]*\) .*/\1/p' <<<"$demo")
    args=("shortUid=$short_uid")
    ;;
  scanning)
    demo=$(echo "$password" | "$seed" demo --server "$json" --draft "$fixtures/satisfaction-draft.json" \
           --scans "$work/demo-scans")
    short_uid=$(sed -n 's/^demo: templates \([0-9A-Z]*\) .*/\1/p' <<<"$demo")
    args=("scans=$work/demo-scans")
    ;;
  *)
    echo "usage: $0 creator|printing|results|scanning ..." >&2
    exit 2
    ;;
esac
[ -n "$short_uid" ] || { echo "the seed tool published nothing" >&2; exit 1; }

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -fbdir "$work/fb" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=":$(head -n1 "$work/display")"

status=0
env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/profile/data" \
    XDG_CONFIG_HOME="$work/profile/config" XDG_CACHE_HOME="$work/profile/cache" \
    XDG_RUNTIME_DIR="$work/profile/runtime" \
    "$tour" "$scenario" "$work/fb/Xvfb_screen0" "$out" "server=$json" "email=$email" "${args[@]}" <<<"$password" || status=$?
if [ "$status" -ne 0 ]; then
  echo "the program's log:" >&2
  find "$work/profile" -name '*.log' -exec tail -n 40 {} \; >&2 2>/dev/null || true
fi
exit "$status"
