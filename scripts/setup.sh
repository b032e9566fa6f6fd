#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, if it is missing.
# Safe to run again: it installs nothing that is already there.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

for p in g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
         mingw-w64-i686-dev wine wine32:i386 cmake ninja-build googletest clang \
         clang-format libclang-rt-14-dev nlohmann-json3-dev bsdutils procps; do
  have "$p" || need+=("$p")
done

# scripts/kvodbg: rlwrap edits the lines typed at a terminal. Its test reads the screen of
# a terminal emulator (tmux); the README's Neovim set-up is tried in Debian's Neovim.
for p in rlwrap tmux neovim; do
  have "$p" || need+=("$p")
done

# The debug adapter's tests also run a script on a Japanese system: Wine takes the Shift_JIS
# code page from the ja_JP.UTF-8 locale, which must exist so that file names stay UTF-8.
have locales || need+=(locales)

# The end-to-end test of the VS Code extension (tests/vscode) drives code-server in Debian's
# Chromium; code-server's native modules build against Kerberos and with make and g++, and
# its ripgrep is Debian's (see the install below).
for p in chromium libkrb5-dev ripgrep make g++ python3; do
  have "$p" || need+=("$p")
done

# The debug adapter's tests run on node; a node that is already there (with its npm) is used.
command -v npm >/dev/null 2>&1 || need+=(nodejs npm)

if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i ja_JP -c -f UTF-8 ja_JP.UTF-8
fi

# The VS Code extension's test and packaging tools (editors/vscode), exactly as its lock
# file pins them, with the machine's Node.js 20 and npm. Installed again only when the lock
# file has changed since the last install that finished (or node_modules is gone). No
# install scripts: none of these tools needs one, and one would try to download.
vscode_dir="$(cd "$(dirname "$0")/.." && pwd)/editors/vscode"
vscode_stamp="$vscode_dir/node_modules/.kvodebug-installed-lock.json"
if ! cmp -s "$vscode_dir/package-lock.json" "$vscode_stamp"; then
  if ! command -v npm >/dev/null; then
    echo "setup: npm (with Node.js 20) is needed for editors/vscode" >&2
    exit 1
  fi
  (cd "$vscode_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$vscode_dir/package-lock.json" "$vscode_stamp"
fi

# The debug adapter's test client and mocha, pinned in tools/tests/dap/package-lock.json; installed
# again only when the lock file changed since the last install.
dap="$(cd "$(dirname "$0")/.." && pwd)/tools/tests/dap"
if [ -f "$dap/package-lock.json" ] && ! cmp -s "$dap/package-lock.json" "$dap/node_modules/.kvo-lock"; then
  (cd "$dap" && npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.kvo-lock)
fi

# The end-to-end test's VS Code (code-server, which needs Node.js 20) and browser driver,
# pinned in tests/vscode/package-lock.json; installed again only when the lock file changed
# since the last install that finished. code-server's own install scripts run: they install
# VS Code's modules and build the native ones against this node's headers (nothing is
# downloaded but npm packages). @vscode/ripgrep's would download its binary; it takes
# Debian's rg from the cache it looks in first, in a temporary directory of this install.
e2e="$(cd "$(dirname "$0")/.." && pwd)/tests/vscode"
if [ -f "$e2e/package-lock.json" ] && ! cmp -s "$e2e/package-lock.json" "$e2e/node_modules/.kvo-lock"; then
  node_major=$(node -p 'process.versions.node.split(".")[0]')
  if [ "$node_major" != 20 ]; then
    echo "setup: tests/vscode needs Node.js 20 (code-server 4.100 runs on no other); this is $(node --version)" >&2
    exit 1
  fi
  node_prefix=$(dirname "$(dirname "$(readlink -f "$(command -v node)")")")
  if [ ! -f "$node_prefix/include/node/node.h" ]; then
    echo "setup: tests/vscode builds native modules and needs node's headers in $node_prefix/include/node" >&2
    exit 1
  fi
  # The @vscode/ripgrep (1.15.11) and ripgrep release (v13.0.0-10) that code-server 4.100.3's
  # VS Code pins, and the name its archive for this machine has.
  e2e_tmp=$(mktemp -d)
  mkdir "$e2e_tmp/vscode-ripgrep-cache-1.15.11"
  cp "$(command -v rg)" "$e2e_tmp/rg"
  tar -czf "$e2e_tmp/vscode-ripgrep-cache-1.15.11/ripgrep-v13.0.0-10-$(uname -m)-unknown-linux-musl.tar.gz" \
      -C "$e2e_tmp" rg
  # As root npm runs install scripts as another user unless unsafe-perm; node-pty's runs
  # `npx node-gyp`, which must not stop to ask.
  if (cd "$e2e" && TMPDIR="$e2e_tmp" npm_config_unsafe_perm=true npm_config_yes=true \
        npm_config_nodedir="$node_prefix" npm ci --no-audit --no-fund --loglevel=error); then
    cp "$e2e/package-lock.json" "$e2e/node_modules/.kvo-lock"
    rm -rf "$e2e_tmp"
  else
    rm -rf "$e2e_tmp"
    echo "setup: installing tests/vscode failed" >&2
    exit 1
  fi
fi
