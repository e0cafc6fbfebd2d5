#!/usr/bin/env bash
# Documents dragged onto the real window under Xvfb and filed into an episode,
# their text read by a stand-in of the cloud's model service, on a vault that
# protects names and on one that does not; each run with a Secret Service of
# its own for the service's key.
#   run_document_drop_window_test.sh <document drop test binary>
set -uo pipefail
BIN=$1
T=$(mktemp -d)
cleanup() {
  [ -n "${KEYPID:-}" ] && kill "$KEYPID" 2>/dev/null
  [ -n "${BUSPID:-}" ] && kill "$BUSPID" 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT

# The files a doctor drags in: a PDF and a photo to read, a letter to store only.
SRC="$T/Downloads"
mkdir -p "$SRC"
printf '%%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%%%EOF\n' > "$SRC/blood_test--results.pdf"
printf '%%PDF-1.4\n%% a letter from the GP\n%%%%EOF\n' > "$SRC/letter.pdf"
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x02\0\0\0\x90wS\xde\0\0\0\x0cIDATx\x9cc\xf8\xcf\xc0\0\0\x03\1\1\0\xc9\xfe\x92\xef\0\0\0\0IEND\xaeB`\x82' > "$SRC/photo.png"
export ORVANE_DROP_TEST_SOURCES=$SRC

status=0
for privacy in protected open; do
  R="$T/$privacy"
  export HOME=$R/home XDG_DATA_HOME=$R/data XDG_CONFIG_HOME=$R/config XDG_CACHE_HOME=$R/cache TMPDIR=$R/tmp
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
  unset DBUS_SESSION_BUS_ADDRESS
  VAULT="$R/vault"
  PERSON="$VAULT/Jansen, Piet (1970-02-03)"
  EP="$PERSON/Occupational Medicine/Episode_2025-01-10"
  mkdir -p "$EP" "$VAULT/_meta"
  printf -- '---\nperson_id: p1\nname: Piet Jansen\ndate_of_birth: 1970-02-03\nfirst_name: Piet\nlast_name: Jansen\n---\n' \
    > "$PERSON/person.md"
  printf -- '---\nfirst_sick_day_date: 2025-01-10\nis_preventative: false\npatient_info: ""\ncreated_at: 1736500000000\nupdated_at: 1736500000000\n---\n' > "$EP/episode.md"
  printf '{"version": "2.0", "privacyMode": "%s"}\n' "$privacy" > "$VAULT/_meta/settings.json"
  export ORVANE_DROP_TEST_VAULT=$VAULT ORVANE_DROP_TEST_PRIVACY=$privacy
  # A vault the doctor chose earlier, so the window may open it.
  mkdir -p "$XDG_DATA_HOME/com.orvane.vault"
  printf '["%s"]\n' "$(realpath "$VAULT")" > "$XDG_DATA_HOME/com.orvane.vault/chosen_vaults.json"

  read -r DBUS_SESSION_BUS_ADDRESS BUSPID < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -s -d' ')
  export DBUS_SESSION_BUS_ADDRESS
  [ -n "$BUSPID" ] || { echo "drop-test: no session bus"; exit 1; }
  . "$(dirname "$(realpath "$0")")/../keyring.sh"
  start_keyring --unlock || exit 1

  echo "== a vault that is $privacy"
  timeout 130 xvfb-run -a -s "-screen 0 1280x1000x24" "$BIN" > "$R/out" 2> "$R/err"
  rc=$?
  kill "$KEYPID" 2>/dev/null; KEYPID=
  kill "$BUSPID" 2>/dev/null; BUSPID=
  grep -v '^$' "$R/out"
  grep -v -e '^$' -e 'not intended to be run as root' "$R/err" | sed 's/^/stderr: /' | head -20
  grep -q '^drop-test: 0 failed' "$R/out" && [ "$rc" -eq 0 ] || status=1
done
exit $status
