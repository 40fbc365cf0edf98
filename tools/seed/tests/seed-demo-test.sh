#!/usr/bin/env bash
# veskar-seed demo against the localbase fixture: A's and B's templates, pages read through scanning's
# import, the correction and labels, a folder of scans for a manual import; a rerun adds nothing.
set -euo pipefail
seed=$1 json=$2 draft=$3 work=$4
rm -rf "$work"; mkdir -p "$work"
first=$(printf 'Veskar-test-A1\nVeskar-test-B2\n' | "$seed" demo --server "$json" --draft "$draft" --scans "$work/scans")
echo "$first"
[[ "$first" =~ ^demo:\ templates\ ([0-9A-Z]{4,12}\ ){3}[0-9A-Z]{4,12},\ [0-9]+\ new\ pages\ of\ 8\; ]] || { echo "unexpected output: $first" >&2; exit 1; }
[ "$(ls "$work/scans"/scan-*.png | wc -l)" -eq 3 ] || { echo "no scans for a manual import" >&2; exit 1; }
[ -s "$work/scans/expected.json" ] || { echo "no expected.json" >&2; exit 1; }
again=$(printf 'Veskar-test-A1\nVeskar-test-B2\n' | "$seed" demo --server "$json" --draft "$draft" --scans "$work/scans")
[[ "$again" == *", 0 new pages of 8;"* ]] || { echo "a rerun stored again: $again" >&2; exit 1; }
rm -rf "$work"
echo "seed demo: ok"
