#!/usr/bin/env bash
# The README's Neovim snippet in Debian's Neovim (see neovim_test.lua), headless, in a home
# of its own. The snippet is the README's ```lua block under "### Neovim", with the
# placeholder /path/to/kvodebug replaced by this checkout, as a user does.
set -u
repo=$(cd "$(dirname "$0")/../../../.." && pwd)
work=$(mktemp -d /tmp/kvodbg_neovim.XXXXXX)
trap 'rm -rf "$work"' EXIT
awk '/^### Neovim/ { section = 1; next }
     /^#/ { section = 0 }
     section && /^```lua$/ { block = 1; next }
     section && block && /^```$/ { exit }
     block { print }' "$repo/README.md" | sed "s#/path/to/kvodebug#$repo#g" >"$work/snippet.lua"
if ! grep -q 'kvodbg-dap' "$work/snippet.lua"; then
    echo "FAIL: no Neovim snippet naming scripts/kvodbg-dap in README.md"
    exit 1
fi
KVO_NEOVIM_SNIPPET=$work/snippet.lua HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
    timeout 300 nvim --headless -n -i NONE -u "$(dirname "$0")/neovim_test.lua" \
    -c "lua KvoRun('$repo/examples/main.as')"
