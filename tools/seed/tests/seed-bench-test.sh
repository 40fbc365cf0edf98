#!/usr/bin/env bash
# veskar-seed bench against the localbase fixture, in a fresh account: a few pages with their images,
# then a rerun that keeps them and a refused page count.
set -euo pipefail
seed=$1 json=$2 localbase=$3
email="bench-$RANDOM$RANDOM@szpital-b.test" password="Bench-$RANDOM$RANDOM"
echo "$password" | "$localbase" create-user --data "$(dirname "$json")" "$email" >/dev/null

first=$(echo "$password" | "$seed" bench --server "$json" --email "$email" --pages 3)
read -r code pages <<<"$first"
[[ "$code" =~ ^[0-9A-F]{8}$ ]] || { echo "no short uid: $first" >&2; exit 1; }
[ "$pages" = 3 ] || { echo "expected 3 pages: $first" >&2; exit 1; }

again=$(echo "$password" | "$seed" bench --server "$json" --email "$email" --pages 3 2>/dev/null)
[ "$again" = "$first" ] || { echo "a rerun made other data: $again" >&2; exit 1; }

if echo "$password" | "$seed" bench --server "$json" --email "$email" --pages 0 2>/dev/null; then
  echo "--pages 0 was taken" >&2; exit 1
fi
echo "seed bench: ok"
