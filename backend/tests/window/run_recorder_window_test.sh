#!/usr/bin/env bash
# The recorder in the real window under Xvfb, against a PulseAudio daemon of
# its own whose default source (a virtual microphone) hears a tone that
# paplay plays into a null sink.
#   run_recorder_window_test.sh <recorder test binary>
set -uo pipefail
BIN=$1
T=$(mktemp -d)
export HOME=$T/home XDG_DATA_HOME=$T/data XDG_CONFIG_HOME=$T/config XDG_CACHE_HOME=$T/cache
export XDG_RUNTIME_DIR=$T/run TMPDIR=$T/tmp
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS
cleanup() {
  [ -n "${PLAYPID:-}" ] && kill "$PLAYPID" 2>/dev/null
  [ -n "${PAPID:-}" ] && kill "$PAPID" 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT

# Microphones deliver 48 kHz; the sink runs at that rate too.
pulseaudio -D --exit-idle-time=-1 --system=false -n --disable-shm=true \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=room rate=48000 channels=2" 2>/dev/null || exit 1
for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
PAPID=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
pactl load-module module-virtual-source source_name=microphone master=room.monitor >/dev/null || exit 1
pactl set-default-sink room && pactl set-default-source microphone || exit 1
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=120" -ar 48000 -ac 2 "$T/tone.wav" || exit 1
paplay "$T/tone.wav" &
PLAYPID=$!

# An episode with a report, the recording's destination.
VAULT="$T/vault"
EP="$VAULT/Jansen, Piet (1970-02-03)/Occupational Medicine/Episode_2025-01-10"
mkdir -p "$EP/Reports"
printf -- '---\nfirst_name: Piet\nlast_name: Jansen\n---\n' > "$VAULT/Jansen, Piet (1970-02-03)/person.md"
printf -- '---\nid: r1\ntype: consultation\ntitle: Intake\n---\n\n# Intake\n' > "$EP/Reports/202501101000 Intake.md"
export ORVANE_RECORDER_TEST_VAULT=$VAULT

timeout 120 xvfb-run -a -s "-screen 0 1280x1000x24" "$BIN" > "$T/out" 2> "$T/err"
status=$?
cat "$T/out" | grep -v '^$'
grep -v -e '^$' -e 'not intended to be run as root' "$T/err" | sed 's/^/stderr: /' | head -20
grep -q '^recorder-test: 0 failed' "$T/out" || status=1
exit $status
