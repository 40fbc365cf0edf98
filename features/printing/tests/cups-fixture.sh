#!/usr/bin/env bash
# CTest fixture: start|stop WORKDIR. A private cupsd listening on WORKDIR/cups.sock with three
# cups-pdf queues: "veskar-pdf" (the default), "veskar-stopped" (disabled) and "veskar-rejecting"
# (refuses jobs). Clients reach it with CUPS_SERVER=WORKDIR/cups.sock. cups-pdf writes each job as
# ~/PDF/<title>-job_<id>.pdf of the submitting user.
set -euo pipefail
action=$1 work=$2
pidfile="$work/cupsd.pid"
sock="$work/cups.sock"
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd

stop_server() {
  [ -f "$pidfile" ] || return 0
  local pid; pid=$(cat "$pidfile")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  fi
  rm -f "$pidfile"
}

case "$action" in
  start)
    stop_server || true
    rm -rf "$work"
    mkdir -p "$work"/{spool,cache,state,tmp,logs,ppd}
    chmod 0755 "$work"
    chmod 1777 "$work/tmp"
    cat >"$work/cupsd.conf" <<CONF
Listen $sock
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    cat >"$work/cups-files.conf" <<CONF
ServerRoot $work
RequestRoot $work/spool
CacheDir $work/cache
StateDir $work/state
TempDir $work/tmp
ErrorLog $work/logs/error_log
AccessLog $work/logs/access_log
PageLog $work/logs/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
User lp
Group lp
SystemGroup root lpadmin
FileDevice No
CONF
    # Every server writes into the same ~/PDF, named by job id: ids go on from a block of this moment,
    # and two servers started in the same second (the test fixture and a screen tour) take different
    # blocks of 100 at random, so no file is taken for another server's or an older run's.
    printf '# Job cache file for CUPS\nNextJobId %d\n' \
      $(( ($(date +%s) % 20000) * 100000 + (RANDOM % 1000) * 100 + 1000 )) >"$work/cache/job.cache"
    setsid /usr/sbin/cupsd -f -c "$work/cupsd.conf" -s "$work/cups-files.conf" </dev/null >"$work/logs/cupsd.out" 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 1 100); do [ -S "$sock" ] && break; sleep 0.1; done
    if [ ! -S "$sock" ]; then
      echo "cups fixture: cupsd did not come up" >&2
      cat "$work/logs/cupsd.out" "$work/logs/error_log" >&2 2>/dev/null || true
      stop_server
      exit 1
    fi
    export CUPS_SERVER="$sock"
    for q in veskar-pdf veskar-stopped veskar-rejecting; do
      lpadmin -p "$q" -E -v cups-pdf:/ -P "$ppd" -D "Veskar $q" -L "Pracownia"
    done
    lpadmin -d veskar-pdf
    cupsdisable veskar-stopped
    cupsreject veskar-rejecting
    lpstat -p -d
    ;;
  stop)
    stop_server
    ;;
  *)
    echo "usage: $0 start|stop WORKDIR" >&2
    exit 2
    ;;
esac
