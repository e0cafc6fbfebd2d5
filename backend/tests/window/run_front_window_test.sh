#!/usr/bin/env bash
# `orvane` with no arguments under Xvfb: it hands over to the window's
# executable, in the same process, and the page gets painted.
#   run_front_window_test.sh <orvane binary>
set -uo pipefail
BIN=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export HOME=$T/home XDG_DATA_HOME=$T/data XDG_CONFIG_HOME=$T/config XDG_CACHE_HOME=$T/cache
export XDG_RUNTIME_DIR=$T/run TMPDIR=$T/tmp
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
cat > "$T/check" <<'SH'
#!/usr/bin/env bash
BIN=$1 OUT=$2
ORVANE_BENCH_STARTUP=1 "$BIN" > "$OUT" 2>/dev/null &
pid=$!
for _ in $(seq 2400); do grep -q first-paint "$OUT" && break; sleep 0.05; done
readlink "/proc/$pid/exe" > "$OUT.exe"
kill "$pid"; wait "$pid" 2>/dev/null
exit 0
SH
chmod +x "$T/check"
timeout 150 xvfb-run -a -s "-screen 0 1024x768x24" "$T/check" "$BIN" "$T/out"
status=0
if grep -q first-paint "$T/out"; then echo "PASS the window painted its page"
else echo "FAIL no painted page"; status=1; fi
if grep -q '/orvane-window$' "$T/out.exe"; then echo "PASS the window runs in the process orvane started as"
else echo "FAIL the process runs $(cat "$T/out.exe" 2>/dev/null)"; status=1; fi
exit $status
