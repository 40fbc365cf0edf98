#!/usr/bin/env bash
# veskar-seed demo-linked against the localbase fixture: A gets an active linked-pages template of
# the draft's title; a rerun publishes nothing new. A standard draft is refused.
set -euo pipefail
seed=$1 json=$2 draft=$3 standard=$4
first=$(echo 'Veskar-test-A1' | "$seed" demo-linked --server "$json" --draft "$draft")
echo "$first"
[[ "$first" =~ ^demo-linked:\ template\ [0-9A-Z]{4,12}$ ]] || { echo "unexpected output: $first" >&2; exit 1; }
again=$(echo 'Veskar-test-A1' | "$seed" demo-linked --server "$json" --draft "$draft")
[ "$again" = "$first" ] || { echo "a rerun published again: $again" >&2; exit 1; }
if echo 'Veskar-test-A1' | "$seed" demo-linked --server "$json" --draft "$standard" 2>/dev/null; then
  echo "a standard draft was taken" >&2; exit 1
fi
echo "seed demo-linked: ok"
