#!/usr/bin/env bash
# veskar-seed demo against the localbase fixture: A's pages, correction and labels; a rerun adds nothing.
set -euo pipefail
seed=$1 json=$2 draft=$3
first=$(echo 'Veskar-test-A1' | "$seed" demo --server "$json" --draft "$draft")
echo "$first"
[[ "$first" =~ ^demo:\ template\ [0-9A-Z]{4,12},\ [0-4]\ new\ pages\ of\ 4$ ]] || { echo "unexpected output: $first" >&2; exit 1; }
again=$(echo 'Veskar-test-A1' | "$seed" demo --server "$json" --draft "$draft")
[[ "$again" == *", 0 new pages of 4" ]] || { echo "a rerun stored again: $again" >&2; exit 1; }
echo "seed demo: ok"
