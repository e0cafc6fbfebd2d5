# Sourced by test scripts: a gnome-keyring of the test's own on the session
# bus already set up, unlocked by a throw-away password when asked.
#   start_keyring [--unlock]   sets KEYPID once the Secret Service answers
start_keyring() {
  printf throwaway | DISPLAY= gnome-keyring-daemon --foreground "$@" --components=secrets >/dev/null 2>&1 &
  KEYPID=$!
  for _ in $(seq 200); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && return 0
    sleep 0.05
  done
  echo "keyring: the Secret Service did not start" >&2
  return 1
}
