#!/usr/bin/env bash
# The tests that need the desktop's Secret Service, each in a process of its
# own, against a gnome-keyring of their own in a private D-Bus session:
# suites SecretService* with a keyring unlocked by a throw-away password,
# suites SecretServiceNoKeyring* with a daemon that has no keyring at all.
#   run_secret_service_tests.sh <orvane_tests binary>
set -uo pipefail
BIN=$1
KEYRING_SH=$(dirname "$(realpath "$0")")/../keyring.sh
export BIN KEYRING_SH
status=0
for phase in unlocked no-keyring; do
  if [ $phase = unlocked ]; then
    filter='SecretService*-SecretServiceNoKeyring*' unlock=--unlock
  else
    filter='SecretServiceNoKeyring*' unlock=
  fi
  export filter unlock phase
  dbus-run-session -- bash -c '
    set -uo pipefail
    T=$(mktemp -d)
    export HOME=$T XDG_DATA_HOME=$T/data XDG_CONFIG_HOME=$T/config XDG_CACHE_HOME=$T/cache
    unset DISPLAY
    . "$KEYRING_SH"
    start_keyring $unlock
    export ORVANE_SECRET_SERVICE_SESSION=$phase
    failed=0 ran=0 suite=
    while IFS= read -r line; do
      case $line in
        " "*) name=${line#  }; name=${name%% *}
              ran=$((ran + 1))
              "$BIN" --gtest_filter="$suite$name" --gtest_brief=1 || failed=$((failed + 1)) ;;
        *) suite=${line%% *} ;;
      esac
    done < <("$BIN" --gtest_list_tests --gtest_filter="$filter")
    kill $KEYPID; wait $KEYPID 2>/dev/null
    rm -rf "$T"
    echo "[secret-service] $phase: $ran tests, $failed failed"
    [ $ran -gt 0 ] && [ $failed -eq 0 ]' 2> >(grep -v "Failed to set fd limit" >&2) || status=1
done
exit $status
