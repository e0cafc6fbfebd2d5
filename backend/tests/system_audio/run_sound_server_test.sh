#!/usr/bin/env bash
# Runs the sound-server tests against a PulseAudio daemon of their own with
# two null sinks: run_sound_server_test.sh <orvane_tests>
set -uo pipefail
TESTS=$1
export XDG_RUNTIME_DIR=$(mktemp -d) HOME=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER
cleanup() { [ -n "${PAPID:-}" ] && kill "$PAPID" 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR" "$HOME"; }
trap cleanup EXIT
pulseaudio -D --exit-idle-time=-1 --system=false -n --disable-shm=true \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=test format=s16le rate=44100 channels=2" \
  --load="module-null-sink sink_name=testf format=float32le rate=48000 channels=1" || exit 1
for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl set-default-sink test || exit 1
PAPID=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
ORVANE_SOUND_SERVER_TEST=1 "$TESTS" --gtest_filter='SoundServer.*' --gtest_brief=1
rc=$?
# With the daemon stopped, the same client code reports that no server is there.
kill "$PAPID"
while kill -0 "$PAPID" 2>/dev/null; do sleep 0.05; done
PAPID=
"$TESTS" --gtest_filter='NoSoundServer.*' --gtest_brief=1 || rc=1
exit $rc
