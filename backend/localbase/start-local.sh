#!/usr/bin/env bash
# Starts veskar-localbase with the demo data for a local run and keeps it in the foreground.
# Usage: start-local.sh [BUILD_DIR] [DATA_DIR] [PORT]
#   BUILD_DIR  where veskar-localbase was built (default: $VESKAR_BUILD_DIR or <repo>/build)
#   DATA_DIR   kept between runs (default: $XDG_DATA_HOME/veskar/localbase)
#   PORT       default 54321
# The server writes DATA_DIR/localbase.json (url, anon_key, port) once it listens; Ctrl-C stops
# the server and its database cluster.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${VESKAR_BUILD_DIR:-$root/build}}
data=${2:-${XDG_DATA_HOME:-$HOME/.local/share}/veskar/localbase}
port=${3:-54321}
# The usual place first: a search of the build tree fails (and with pipefail ends this script) when
# another process removes files in it meanwhile, as the fuzz test does with its scratch folder.
exe="$build/backend/localbase/veskar-localbase"
if [ ! -x "$exe" ]; then
  exe=$(find "$build" -type f -name veskar-localbase -perm -u+x 2>/dev/null | head -n1 || true)
fi
if [ -z "$exe" ]; then
  echo "start-local: veskar-localbase is not built in $build" >&2
  exit 1
fi
mkdir -p "$data"
exec "$exe" serve --data "$data" --port "$port" --seed --refresh-reuse-grace 10 --sql "$root/backend/sql"
