#!/usr/bin/env bash
# The recorder in the real window under Xvfb, against a PulseAudio daemon of
# its own whose default source (a virtual microphone) and the null sink's
# monitor (the computer's audio) hear a tone that paplay plays into that sink,
# with a Secret Service of its own for the speech service's key.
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
  [ -n "${KEYPID:-}" ] && kill "$KEYPID" 2>/dev/null
  [ -n "${BUSPID:-}" ] && kill "$BUSPID" 2>/dev/null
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

# A sick-leave episode with a report, the recording's destination.
VAULT="$T/vault"
PERSON="$VAULT/Jansen, Piet (1970-02-03)"
EP="$PERSON/Occupational Medicine/Episode_2025-01-10"
mkdir -p "$EP/Reports" "$VAULT/_meta"
printf -- '---\nperson_id: p1\nname: Piet Jansen\ndate_of_birth: 1970-02-03\nfirst_name: Piet\nlast_name: Jansen\n---\n' \
  > "$PERSON/person.md"
printf -- '---\nfirst_sick_day_date: 2025-01-10\nis_preventative: false\npatient_info: ""\ncreated_at: 1736500000000\nupdated_at: 1736500000000\n---\n' > "$EP/episode.md"
printf -- '---\nid: r1\ntype: consultation\ntitle: Intake\n---\n\n# Intake\n' > "$EP/Reports/202501101000 Intake.md"
export ORVANE_RECORDER_TEST_VAULT=$VAULT

# The keyring: a session bus and an unlocked gnome-keyring of this run only.
read -r DBUS_SESSION_BUS_ADDRESS BUSPID < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -s -d' ')
export DBUS_SESSION_BUS_ADDRESS
[ -n "$BUSPID" ] || { echo "recorder-test: no session bus"; exit 1; }
. "$(dirname "$(realpath "$0")")/../keyring.sh"
start_keyring --unlock || exit 1

timeout 270 xvfb-run -a -s "-screen 0 1280x1000x24" "$BIN" > "$T/out" 2> "$T/err"
status=$?
kill "$KEYPID" 2>/dev/null
grep -v '^$' "$T/out"
grep -v -e '^$' -e 'not intended to be run as root' "$T/err" | sed 's/^/stderr: /' | head -20
grep -q '^recorder-test: 0 failed' "$T/out" || status=1
exit $status
