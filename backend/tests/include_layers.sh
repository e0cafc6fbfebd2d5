#!/usr/bin/env bash
# Fails when a source under src/ includes a header of a layer above its own.
# Layers, lowest first; a file may include its own layer and those below.
#   include_layers.sh <backend/src>
set -uo pipefail
SRC=${1:?usage: include_layers.sh <backend/src>}
cd "$SRC" || exit 1
find . -name '*.hpp' -o -name '*.cpp' -o -name '*.hpp.in' | sed 's|^\./||' | sort | xargs awk '
function layer(p) {
  if (p ~ /^(error\.|bounded_json\.|orvane_config\.hpp)/) return 0
  if (p ~ /^platform\//) return 1
  if (p ~ /^(net\/|events\.|app\.)/) return 2
  if (p ~ /^modules\//) return 3
  if (p ~ /^update\//) return 4
  if (p ~ /^bridge\//) return 5
  if (p ~ /^(commands\/|default_specialties\.hpp|cloud\.|cloud_commands\.)/) return 6
  if (p ~ /^shell\//) return 7
  if (p ~ /^(lib\.|main\.cpp|serve\.cpp|serve_main\.cpp|window_main\.cpp)/) return 8
  return -1
}
FNR == 1 && layer(FILENAME) < 0 { printf "FAIL %s: in no layer (add it to include_layers.sh)\n", FILENAME; bad = 1 }
/^[ \t]*#[ \t]*include[ \t]*"/ {
  h = $0; sub(/^[^"]*"/, "", h); sub(/".*/, "", h)
  checked++
  if (layer(h) < 0) { printf "FAIL %s includes \"%s\", which is in no layer\n", FILENAME, h; bad = 1 }
  else if (layer(h) > layer(FILENAME)) { printf "FAIL %s includes \"%s\", a layer above its own\n", FILENAME, h; bad = 1 }
}
END {
  if (!checked) { print "FAIL no includes found"; exit 1 }
  if (bad) exit 1
  printf "PASS %d includes point to their own layer or below\n", checked
}'
