#!/usr/bin/env bash
# veskar-seed print-batch against the localbase fixture: a linked-pages template from the fixture draft,
# a batch of 3 copies, the same batch again with the same copies, and account B refused its uid.
set -euo pipefail
seed=$1 json=$2 draft=$3 work=$4
rm -rf "$work"; mkdir -p "$work"
# A title of its own: the demo takes the oldest template of the satisfaction survey's title as its own.
sed -e 's/"survey_type":"standard"/"survey_type":"linkedPages"/' \
    -e 's/"title":"Ankieta satysfakcji pacjenta"/"title":"Ankieta satysfakcji pacjenta (partia)"/' "$draft" >"$work/linked.json"

code=$(echo 'Veskar-test-A1' | "$seed" template --server "$json" --email anna.nowak@szpital-a.test "$work/linked.json" | cut -d' ' -f2)
first=$(echo 'Veskar-test-A1' | "$seed" print-batch --server "$json" --email anna.nowak@szpital-a.test --template "$code" --copies 3)
batch=$(echo "$first" | head -1)
[ "$(echo "$first" | wc -l)" -eq 4 ] || { echo "expected a batch uid and 3 copies: $first" >&2; exit 1; }
[ "$(echo "$first" | tail -3 | sort -u | wc -l)" -eq 3 ] || { echo "copy uids repeat: $first" >&2; exit 1; }
again=$(echo 'Veskar-test-A1' | "$seed" print-batch --server "$json" --email anna.nowak@szpital-a.test --template "$code" --copies 3 --batch "$batch")
[ "$again" = "$first" ] || { echo "a replay gave other copies" >&2; exit 1; }
if echo 'Veskar-test-B2' | "$seed" print-batch --server "$json" --email piotr.lis@szpital-b.test --template "$code" --copies 3 --batch "$batch" 2>"$work/err"; then
  echo "another user got the batch" >&2; exit 1
fi
grep -q '42501' "$work/err"
echo "seed print-batch: ok"
