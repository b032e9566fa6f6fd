#!/usr/bin/env bash
# The README's Neovim snippet in Debian's Neovim (see neovim_test.lua), headless, in a home
# of its own. The snippet is the README's ```lua block under "### Neovim", with the
# placeholder /path/to/kvodebug replaced by this checkout, as a user does. Twice: with no
# keeper of the Wine server's warmth before, so that the snippet's warm-up starts one and
# Neovim's exit must stop it; and with one started before (as another editor would), which
# Neovim's exit must leave alone. Every wait is bounded.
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
run_neovim() {
    KVO_NEOVIM_SNIPPET=$work/snippet.lua HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
        timeout 120 nvim --headless -n -i NONE -u "$(dirname "$0")/neovim_test.lua" \
        -c "lua KvoRun('$repo/examples/main.as')"
}

warm=$repo/scripts/kvodbg-warm
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Waits until the keeper's status begins with $1 (off, warming, warm), 60 s at most.
status_becomes() {
    local i
    for i in $(seq 600); do
        case "$(bash "$warm" status)" in "$1"*) return 0 ;; esac
        sleep 0.1
    done
    return 1
}

bash "$warm" stop >/dev/null
status_becomes off || fail "a keeper of the Wine server's warmth runs on: $(bash "$warm" status)"
run_neovim || fail "with no keeper before"
status_becomes off || fail "the keeper this Neovim started runs on after its exit: $(bash "$warm" status)"

theirs=$(bash "$warm" 600 | awk '$1 == "started" { print $2 }')
[ -n "$theirs" ] || fail "no keeper started for the second run"
run_neovim || fail "with a keeper started before"
now=$(bash "$warm" status)
[ "$(echo "$now" | awk '{ print $2 }')" = "$theirs" ] || fail "Neovim's exit did not leave the keeper it had not started: $now"
bash "$warm" stop "$theirs" >/dev/null
[ "$failures" = 0 ]
