#!/usr/bin/env bash
# veskar-seed template against the localbase fixture: publishes a draft file as account A and reads the
# template back; a server not marked local and a wrong password are refused with a non-zero exit.
set -euo pipefail
seed=$1 json=$2 draft=$3 work=$4
rm -rf "$work"; mkdir -p "$work"

out=$(echo 'Veskar-test-A1' | "$seed" template --server "$json" --email anna.nowak@szpital-a.test "$draft")
echo "published: $out"
[[ "$out" =~ ^[0-9a-f-]{36}\ [0-9A-Z]{4,12}$ ]] || { echo "unexpected output: $out" >&2; exit 1; }

# What it stored reads back whole over plain HTTP: the row, and the PDF as an A4 page at 300 dpi.
read -r uid short <<<"$out"
url=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["url"])' "$json")
key=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["anon_key"])' "$json")
token=$(curl -sf -X POST "$url/auth/v1/token?grant_type=password" -H "apikey: $key" -H 'Content-Type: application/json' \
  -d '{"email":"anna.nowak@szpital-a.test","password":"Veskar-test-A1"}' |
  /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')
curl -sf "$url/rest/v1/Template?select=short_uid,title,file_path,Question(type)&uid=eq.$uid" \
  -H "apikey: $key" -H "Authorization: Bearer $token" >"$work/row.json"
/usr/bin/python3 - "$work/row.json" "$short" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))
assert len(rows) == 1, rows
row = rows[0]
assert row["short_uid"] == sys.argv[2], row
assert row["title"] == "Ankieta satysfakcji pacjenta", row
assert sorted(q["type"] for q in row["Question"]) == ["multiLabelWithCode", "multiNumeric", "openAnswer"], row
PY
curl -sf "$url/storage/v1/object/TemplateFile/templates/a0000000-0000-4000-8000-00000000000a/$short/template.pdf" \
  -H "apikey: $key" -H "Authorization: Bearer $token" -o "$work/template.pdf"
pdftoppm -r 300 -gray "$work/template.pdf" "$work/page"
head -c 20 "$work"/page-1.pgm | grep -q '2481 3508\|2480 3508'

if echo 'wrong-password' | "$seed" template --server "$json" --email anna.nowak@szpital-a.test "$draft" 2>"$work/err"; then
  echo "a wrong password was accepted" >&2; exit 1
fi

# A copy of the server file beside a config that does not say local: refused before anything is sent.
mkdir -p "$work/remote"
cp "$json" "$work/remote/localbase.json"
echo '{"local": false}' >"$work/remote/config.json"
if echo 'Veskar-test-A1' | "$seed" template --server "$work/remote/localbase.json" --email anna.nowak@szpital-a.test "$draft" 2>"$work/err"; then
  echo "a server not marked local was seeded" >&2; exit 1
fi
grep -q 'refusing to seed' "$work/err"
echo "seed template: ok"
