#!/usr/bin/env bash
# veskar-seed store-page against the localbase fixture: publishes a template as account A, stores a dated
# page of it and stores the same save request again, which is skipped; a page with an exact local time,
# an uncertain question and labels is stored as scanning and a user's labelling would store it.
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

label="Pilne $(cat /proc/sys/kernel/random/uuid | cut -c1-8)"
exact=$(echo 'Veskar-test-A1' | "$seed" store-page --server "$json" --email anna.nowak@szpital-a.test \
  --template "$short" --unit A0000003 --date 2024-03-31T23:59:59.250 --uncertain 0 --tags "$label,Skarga")
page=${exact%% *}
database=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["database"])' "$json")
query() { psql "$database" -XAtq -v ON_ERROR_STOP=1 -c "$1"; }
stored=$(query "SELECT measurement_at FROM \"ScanPage\" WHERE uid = '$page'")
[ "$stored" = "2024-03-31 23:59:59.25" ] || { echo "completion time stored as: $stored" >&2; exit 1; }
marks=$(query "SELECT q.question_number || ':' || coalesce(s.is_mark::text, 'null') FROM \"AnswerOnScan\" s
  JOIN \"Answer\" a ON a.uid = s.answer_uid JOIN \"Question\" q ON q.uid = a.question_uid
  WHERE s.scan_page_uid = '$page' AND q.type <> 'openAnswer' ORDER BY 1" | sort -u | tr '\n' ' ')
[[ "$marks" == "0:null 1:"* && "$marks" != *"1:null"* ]] || { echo "uncertain fields stored as: $marks" >&2; exit 1; }
labels=$(query "SELECT string_agg(g.name, '|' ORDER BY g.name) FROM \"AnswerOnScan\" s
  JOIN \"AnswerOnScanTag\" x ON x.answer_on_scan_uid = s.uid JOIN \"AnswerTag\" g ON g.uid = x.tag_uid
  WHERE s.scan_page_uid = '$page'")
[ "$labels" = "$label|Skarga" ] || { echo "labels stored as: $labels" >&2; exit 1; }
if echo 'Veskar-test-A1' | "$seed" store-page --server "$json" --email anna.nowak@szpital-a.test \
  --template "$short" --unit A0000003 --date 2024-03-31T23:59:59+01:00 2>/dev/null; then
  echo "a completion time with a zone was accepted" >&2; exit 1
fi
echo "seed store-page: ok"
