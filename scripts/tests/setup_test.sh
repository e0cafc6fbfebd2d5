#!/usr/bin/env bash
# Runs scripts/setup in a sandbox whose PATH holds only shims and the plain
# tools it needs: dpkg-query reports what the case says is installed, apt-get
# and npm record their calls, node reports the case's version. Nothing real is
# installed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
failures=0 passed=0

# the plain tools setup uses, nothing else of the machine
mkdir -p "$T/sys"
for tool in bash sh env cat cut sed awk grep sort head tail tr mktemp rm mv mkdir ln chmod cp \
  tar gzip sha256sum sha512sum base64 basename dirname id uname printf; do
  p=$(command -v "$tool") && ln -sf "$p" "$T/sys/$tool"
done

# shims, written once; each case chooses their answers through FAKE_* variables
mkdir -p "$T/shims"
cat >"$T/shims/dpkg-query" <<'EOF'
#!/bin/bash
# -W -f=FORMAT names...: "name install ok installed" for installed names, exit 1 if any is not
shift 2
rc=0
for p in "$@"; do
  if [[ " $FAKE_INSTALLED " == *" $p "* ]]; then echo "$p install ok installed"
  else echo "dpkg-query: no packages found matching $p" >&2; rc=1; fi
done
exit $rc
EOF
cat >"$T/shims/apt-get" <<'EOF'
#!/bin/bash
echo "$*" >>"$FAKE_LOG/apt"
if [ "$1" = install ] || [ "$2" = install ] || [[ " $* " == *" install "* ]]; then
  [ "${FAKE_APT_FAIL:-}" = 1 ] && { echo "E: Unable to locate package" >&2; exit 100; }
  # Debian's node is the old one
  for p in "$@"; do
    case $p in
      nodejs) cp "$FAKE_SHIMS/node-old" "$FAKE_BIN/node" ;;
      npm) cp "$FAKE_SHIMS/npm" "$FAKE_BIN/npm" ;;
    esac
  done
fi
exit 0
EOF
cat >"$T/shims/node-old" <<'EOF'
#!/bin/bash
[ "$1" = --version ] && { echo "v${FAKE_NODE_VERSION:-18.19.0}"; exit 0; }
exit 1
EOF
cat >"$T/shims/npm" <<'EOF'
#!/bin/bash
echo "system-npm $*" >>"$FAKE_LOG/npm"
if [ "$1" = pack ]; then
  shift
  for spec in "$@"; do
    [[ $spec == --* ]] && continue
    name=${spec%@*} ver=${spec##*@}
    cp "$FAKE_TARBALLS/$name-$ver.tgz" . || exit 1
  done
fi
exit 0
EOF
chmod +x "$T/shims/"*

# what the pinned packages would unpack to: a node that reports the pinned
# version and an npm that records its calls
. "$repo/scripts/node.env"
arch=$(uname -m)
pkg_var=NODE_PKG_$arch
pkg=${!pkg_var}
mkdir -p "$T/tarballs/node/package/bin" "$T/tarballs/npm/package/bin"
printf '#!/bin/bash\n[ "$1" = --version ] && echo v%s\n' "$NODE_PIN" >"$T/tarballs/node/package/bin/node"
chmod +x "$T/tarballs/node/package/bin/node"
printf '#!/bin/bash\necho "tools-npm $*" >>"$FAKE_LOG/npm"\n' >"$T/tarballs/npm/package/bin/npm-cli.js"
cp "$T/tarballs/npm/package/bin/npm-cli.js" "$T/tarballs/npm/package/bin/npx-cli.js"
chmod +x "$T/tarballs/npm/package/bin/"*
tar -czf "$T/tarballs/$pkg-$NODE_PIN.tgz" -C "$T/tarballs/node" package
tar -czf "$T/tarballs/npm-$NPM_PIN.tgz" -C "$T/tarballs/npm" package
integrity() { echo "sha512-$(openssl dgst -sha512 -binary "$1" | base64 -w0)"; }

ALL=$(sed -n '/^PACKAGES=(/,/^)/p' "$repo/scripts/setup" | sed '1d;$d' | tr -s ' \n' ' ')

# new_sandbox: a copy of the scripts with the node pin pointing at the fake tarballs
new_sandbox() {
  S=$T/case$((passed + failures))
  rm -rf "$S"
  mkdir -p "$S/repo/scripts" "$S/repo/ui" "$S/log" "$S/bin"
  cp "$repo/scripts/setup" "$S/repo/scripts/"
  sed -e "s|^NODE_INTEGRITY_$arch=.*|NODE_INTEGRITY_$arch=$(integrity "$T/tarballs/$pkg-$NODE_PIN.tgz")|" \
    -e "s|^NPM_INTEGRITY=.*|NPM_INTEGRITY=$(integrity "$T/tarballs/npm-$NPM_PIN.tgz")|" \
    "$repo/scripts/node.env" >"$S/repo/scripts/node.env"
  echo '{"lockfileVersion": 3}' >"$S/repo/ui/package-lock.json"
  cp "$T/shims/dpkg-query" "$T/shims/apt-get" "$S/bin/"
  : >"$S/log/apt"
  : >"$S/log/npm"
}
# with_node VERSION: a system node (and npm) of that version on PATH
with_node() {
  cp "$T/shims/node-old" "$S/bin/node"
  cp "$T/shims/npm" "$S/bin/npm"
  export FAKE_NODE_VERSION=$1
}
setup() { # runs the sandbox's setup; output in $S/out, status in $rc
  FAKE_LOG=$S/log FAKE_BIN=$S/bin FAKE_SHIMS=$T/shims FAKE_TARBALLS=$T/tarballs \
    PATH="$S/bin:$T/sys" bash "$S/repo/scripts/setup" >"$S/out" 2>&1
  rc=$?
}
check() { # description, condition...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
    echo "FAIL: $what"
    sed 's/^/  | /' "$S/out"
  fi
}
installs_exactly() { grep -qxF -- "install -y -qq --no-install-recommends $*" "$S/log/apt"; }
without() { # prints ALL without the named packages
  local out=" $ALL "
  for p in "$@"; do out=${out// $p / }; done
  echo "$out"
}

# 1. two packages missing, node new enough: exactly those two, no node provisioning
new_sandbox
with_node 20.20.2
export FAKE_INSTALLED; FAKE_INSTALLED=$(without libfyaml-dev ffmpeg)
setup
check "missing packages: exit 0" test "$rc" -eq 0
check "missing packages: apt-get installs exactly them" installs_exactly libfyaml-dev ffmpeg
check "missing packages: says what it installs" grep -q "installing: libfyaml-dev ffmpeg" "$S/out"
check "node new enough: not provisioned" test ! -e "$S/repo/.tools"
check "node new enough: no npm pack" bash -c "! grep -q pack '$S/log/npm'"
check "lock file: npm ci ran once" grep -qx "system-npm ci --no-audit --no-fund --loglevel=error" "$S/log/npm"

# 2. nothing missing: quiet, no apt-get, npm ci not repeated
: >"$S/log/npm"
FAKE_INSTALLED=$ALL
setup
check "nothing missing: exit 0" test "$rc" -eq 0
check "nothing missing: prints nothing" test ! -s "$S/out"
check "nothing missing: no apt-get" test "$(grep -c install "$S/log/apt")" -eq 1
check "unchanged lock file: no npm ci" test ! -s "$S/log/npm"

# 3. node too old: the pinned Node is provisioned and serves npm ci
new_sandbox
with_node 18.19.0
FAKE_INSTALLED=$ALL
setup
check "old node: exit 0" test "$rc" -eq 0
check "old node: packs the pinned packages" grep -qx "system-npm pack --silent $pkg@$NODE_PIN npm@$NPM_PIN" "$S/log/npm"
check "old node: provisioned node reports the pin" test "$("$S/repo/.tools/node/bin/node" --version)" = "v$NODE_PIN"
check "old node: npm ci ran with the provisioned npm" grep -qx "tools-npm ci --no-audit --no-fund --loglevel=error" "$S/log/npm"
check "old node: says why" grep -q "node 18.19.0 is older than $NODE_MIN" "$S/out"
# again: the provisioned node is kept, nothing fetched
: >"$S/log/npm"
rm -f "$S/repo/ui/node_modules/.setup-stamp"
setup
check "provisioned node kept: no second pack" bash -c "! grep -q pack '$S/log/npm'"
check "provisioned node kept: npm ci through it" grep -qx "tools-npm ci --no-audit --no-fund --loglevel=error" "$S/log/npm"

# 4. a fresh machine: no node at all; Debian's old node bootstraps the pinned one
new_sandbox
FAKE_INSTALLED=$(without ffmpeg)
setup
check "no node: exit 0" test "$rc" -eq 0
check "no node: Debian's node and npm installed to bootstrap" installs_exactly ffmpeg nodejs npm
check "no node: pinned node provisioned" test -x "$S/repo/.tools/node/bin/node"

# 5. apt-get fails: non-zero, and one line names apt-get with the packages
new_sandbox
with_node 20.20.2
FAKE_INSTALLED=$(without ffmpeg)
FAKE_APT_FAIL=1 setup
check "apt-get fails: exit non-zero" test "$rc" -ne 0
check "apt-get fails: names apt-get and the packages" grep -q "FAILED: apt packages: 'apt-get install ffmpeg' exited with status 100" "$S/out"

# 6. a tarball that does not match its pinned integrity is refused, nothing installed
new_sandbox
with_node 18.19.0
FAKE_INSTALLED=$ALL
sed -i "s|^NPM_INTEGRITY=.*|NPM_INTEGRITY=sha512-AAAA|" "$S/repo/scripts/node.env"
setup
check "bad integrity: exit non-zero" test "$rc" -ne 0
check "bad integrity: names the check" grep -q "FAILED: node provisioning: 'integrity check of npm-$NPM_PIN.tgz" "$S/out"
check "bad integrity: no node left behind" test ! -e "$S/repo/.tools/node"

# 7. npm ci fails: the step is named
new_sandbox
with_node 20.20.2
FAKE_INSTALLED=$ALL
printf '#!/bin/bash\nexit 7\n' >"$S/bin/npm"
setup
check "npm ci fails: exit non-zero, step named" grep -q "FAILED: interface packages: 'npm ci (in ui/)' exited with status 7" "$S/out"

echo "setup: $passed passed, $failures failed"
((failures == 0))
