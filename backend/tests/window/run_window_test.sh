#!/usr/bin/env bash
# The app window under Xvfb in its self-test mode, in a fresh home whose
# default handler for web links records the URLs it is given.
#   run_window_test.sh <window self-test binary> <artifacts dir> [scale factor]
set -uo pipefail
BIN=$1
ARTIFACTS=$2
SCALE=${3:-1}
mkdir -p "$ARTIFACTS"
ARTIFACTS=$(cd "$ARTIFACTS" && pwd)
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export HOME=$T/home XDG_DATA_HOME=$T/data XDG_CONFIG_HOME=$T/config XDG_CACHE_HOME=$T/cache
export XDG_RUNTIME_DIR=$T/run TMPDIR=$T/tmp
export XDG_DATA_DIRS=$T/data:/usr/local/share:/usr/share
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER
mkdir -p "$HOME" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"

cat > "$T/record-url" <<SH
#!/bin/sh
printf '%s\n' "\$1" >> "$T/opened-urls"
SH
chmod +x "$T/record-url"
cat > "$XDG_DATA_HOME/applications/url-recorder.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=URL recorder
Exec=$T/record-url %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;
NoDisplay=true
DESKTOP
cat > "$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/http=url-recorder.desktop
x-scheme-handler/https=url-recorder.desktop
x-scheme-handler/mailto=url-recorder.desktop
x-scheme-handler/tel=url-recorder.desktop
LIST

# The vault chosen in the folder dialog: a person with an episode, a report and
# a session holding a file, and a second person the search leaves out.
CHOSEN="$T/Chosen Vault"
JOSE="José García (1975-04-12)"
EP="$CHOSEN/$JOSE/Occupational Medicine/Episode_2024-03-01"
mkdir -p "$CHOSEN/_meta" "$EP/Reports" "$EP/Consultation_2024-05-01" "$CHOSEN/Müller, Anna (1980-01-01)"
printf -- '---\nfirst_name: José\nlast_name: García\n---\n' > "$CHOSEN/$JOSE/person.md"
printf -- '---\nid: r1\ntype: consultation\ntitle: Intake\npatient: %s\nspecialty: Occupational Medicine\nepisode: Episode_2024-03-01\ncreated_at: 1709303400\nupdated_at: 1709303400\n---\n\n# Intake\n' \
  "$JOSE" > "$EP/Reports/202403011430 Intake.md"
printf '%%PDF-1.4\n' > "$EP/Consultation_2024-05-01/2024-05-01_scan.pdf"
printf -- '---\nfirst_name: Anna\nlast_name: Müller\n---\n' > "$CHOSEN/Müller, Anna (1980-01-01)/person.md"
export ORVANE_WINDOW_TEST_VAULT=$CHOSEN

# The screen holds the whole window at every scale.
ORVANE_WINDOW_TEST=$ARTIFACTS GDK_SCALE=$SCALE timeout 230 xvfb-run -a -s "-screen 0 $((1400 * SCALE))x$((1000 * SCALE))x24" "$BIN" \
  > "$T/out" 2> "$T/err"
status=$?
cat "$T/out"
grep -v -e '^$' "$T/err" | sed 's/^/stderr: /' | head -40

# The cancelled navigation went to the default application instead.
for _ in $(seq 600); do [ "$(wc -l < "$T/opened-urls" 2>/dev/null || echo 0)" -ge 4 ] && break; sleep 0.1; done
if grep -qx 'https://example.com/navigated' "$T/opened-urls" 2>/dev/null; then
  echo "PASS a cancelled https navigation reached the default application"
else
  echo "FAIL a cancelled https navigation did not reach the default application"
  status=1
fi
# Clicks: "_blank", Ctrl and Shift go to the default application; Alt and the
# middle button are left alone.
for url in https://example.com/blank-target https://example.com/ctrl-click mailto:shift@example.com; do
  if grep -qx "$url" "$T/opened-urls" 2>/dev/null; then echo "PASS clicked link went to the default application: $url"
  else echo "FAIL clicked link did not reach the default application: $url"; status=1; fi
done
for url in https://example.com/alt-click https://example.com/middle-click; do
  if grep -qx "$url" "$T/opened-urls" 2>/dev/null; then echo "FAIL clicked link should be left alone: $url"; status=1
  else echo "PASS clicked link left alone: $url"; fi
done
if grep -q 'file:' "$T/opened-urls" 2>/dev/null; then
  echo "FAIL a file URL reached the default application"; status=1
fi
# A clean run ends through "Exit Orvane Vault" with status 0.
grep -q '^window-test: 0 failed' "$T/out" || status=1
exit $status
