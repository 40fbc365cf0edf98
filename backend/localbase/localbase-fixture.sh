#!/usr/bin/env bash
# CTest fixture: start|stop EXE WORKDIR. Starts veskar-localbase with the seed on a fresh data
# folder WORKDIR/data (port chosen by the server) and waits for WORKDIR/data/localbase.json.
set -euo pipefail
action=$1 exe=$2 work=$3
data="$work/data"
pidfile="$work/server.pid"

stop_server() {
  [ -f "$pidfile" ] || return 0
  local pid; pid=$(cat "$pidfile")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then echo "localbase fixture: server $pid did not stop" >&2; return 1; fi
  fi
  rm -f "$pidfile"
}

case "$action" in
  start)
    stop_server || true
    rm -rf "$data"
    mkdir -p "$work"
    chmod 0755 "$work"
    setsid "$exe" serve --data "$data" --port 0 --seed --refresh-reuse-grace 10 </dev/null >"$work/server.log" 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 1 1200); do
      if [ -s "$data/localbase.json" ]; then echo "localbase fixture: $(head -c 200 "$work/server.log" | grep -m1 listening || true)"; exit 0; fi
      if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then break; fi
      sleep 0.1
    done
    echo "localbase fixture: the server did not come up" >&2
    cat "$work/server.log" >&2 || true
    stop_server || true
    exit 1
    ;;
  stop)
    stop_server
    ;;
  *)
    echo "usage: $0 start|stop EXE WORKDIR" >&2
    exit 2
    ;;
esac
