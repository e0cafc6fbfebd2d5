#!/usr/bin/env bash
# A consultation generated and saved in the real window under Xvfb, against a
# stand-in of the local model server.
#   run_consultation_window_test.sh <consultation test binary>
set -uo pipefail
BIN=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export HOME=$T/home XDG_DATA_HOME=$T/data XDG_CONFIG_HOME=$T/config XDG_CACHE_HOME=$T/cache TMPDIR=$T/tmp
export XDG_RUNTIME_DIR=$T/run
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$TMPDIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER

VAULT="$T/vault"
mkdir -p "$VAULT/_meta" "$VAULT/Piet Jansen (1970-02-03)"
printf -- '---\nperson_id: p1\nname: Piet Jansen\ndate_of_birth: 1970-02-03\nfirst_name: Piet\nlast_name: Jansen\n---\n' \
  > "$VAULT/Piet Jansen (1970-02-03)/person.md"
export ORVANE_CONSULTATION_TEST_VAULT=$VAULT

timeout 270 xvfb-run -a -s "-screen 0 1280x1000x24" "$BIN" > "$T/out" 2> "$T/err"
status=$?
grep -v '^$' "$T/out"
grep -v -e '^$' -e 'not intended to be run as root' "$T/err" | sed 's/^/stderr: /' | head -20
grep -q '^consultation-test: 0 failed' "$T/out" || status=1
exit $status
