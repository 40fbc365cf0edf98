#!/usr/bin/env bash
# veskar-seed store-page against the localbase fixture: publishes a template as account A, stores a dated
# page of it and stores the same save request again, which is skipped.
set -euo pipefail
seed=$1 json=$2 draft=$3
out=$(echo 'Veskar-test-A1' | "$seed" template --server "$json" --email anna.nowak@szpital-a.test "$draft")
short=${out#* }
request=$(cat /proc/sys/kernel/random/uuid)
first=$(echo 'Veskar-test-A1' | "$seed" store-page --server "$json" --email anna.nowak@szpital-a.test \
  --template "$short" --unit A0000002 --date 2024-03-31 --pattern 1 --request "$request")
echo "stored: $first"
[[ "$first" =~ ^[0-9a-f-]{36}\ templates_copies/a0000000-0000-4000-8000-00000000000a/[0-9a-f-]{36}\.png$ ]] \
  || { echo "unexpected output: $first" >&2; exit 1; }
again=$(echo 'Veskar-test-A1' | "$seed" store-page --server "$json" --email anna.nowak@szpital-a.test \
  --template "$short" --unit A0000002 --request "$request")
[ "$again" = "exists $request" ] || { echo "a rerun stored again: $again" >&2; exit 1; }
if echo 'Veskar-test-A1' | "$seed" store-page --server "$json" --email anna.nowak@szpital-a.test \
  --template "$short" --unit B0000002 2>/dev/null; then
  echo "another organisation's unit was accepted" >&2; exit 1
fi
echo "seed store-page: ok"
