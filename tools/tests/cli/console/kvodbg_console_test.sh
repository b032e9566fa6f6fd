#!/usr/bin/env bash
# kvodbg at a terminal. Each session runs in a pseudo-terminal (script -qfc), so kvodbg has
# a console, and with it Wine's console host as a child process of kvodbg; the test types
# a line at a time and waits (bounded) for what the screen must show.
#   kvodbg_console_test.sh WINE_RUN PREFIX BIN_DIR
set -u
wine_run=$1 prefix=$2 bin=$3
work=$(mktemp -d /tmp/kvodbg_console.XXXXXX)
winwork="Z:${work//\//\\}"
failures=0
session=

cleanup() {
    exec 3>&- 2>/dev/null
    [ -n "$session" ] && kill "$session" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/../../support/screen_failure.sh"

# What the terminal shows: escape sequences dropped, cursor moves forward as a blank.
screen() {
    sed -e 's/\x1b\[[0-9]*C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/screen" | tr -d '\r'
}

# start_session NAME ARGUMENTS...: kvodbg.exe with these arguments, in a terminal.
start_session() {
    current=$1
    shift
    rm -f "$work/in" "$work/screen"
    seen=0
    mkfifo "$work/in"
    # Wine's console host makes the terminal raw only once kvodbg reads; a line typed
    # before that must keep its CR (which it takes for Enter), not have it turned into LF,
    # nor be echoed by the terminal as well as by the console host.
    script -qfc "stty -icrnl -echo; exec '$wine_run' '$prefix' '$bin/kvodbg.exe' $*" /dev/null \
        <"$work/in" >"$work/screen" 2>&1 &
    session=$!
    exec 3>"$work/in"
}

# Where on the screen (a byte offset) the last thing waited for was found: each wait looks
# only at what came after it, so an older line that also matches is never taken for the
# answer waited for.
seen=0

# What the screen has shown since offset $1.
screen_after() { screen | tail -c "+$(($1 + 1))"; }

# type_line TEXT: types TEXT and Enter once kvodbg's prompt is on the screen after what was
# last waited for; a line typed before would be echoed into the middle of kvodbg's output.
type_line() {
    local i at
    for i in $(seq 600); do
        at=$(screen_after "$seen" | LC_ALL=C grep -Fbo -m1 -- '(kvodbg) ' | head -n 1 | cut -d: -f1)
        if [ -n "$at" ]; then
            seen=$((seen + at)) # the echo of the line follows this prompt
            printf '%s\r' "$1" >&3
            return 0
        fi
        sleep 0.1
    done
    fail "no prompt for '$1'"
    return 1
}
press_ctrl_c() { printf '\003' >&3; }

# expect REGEX: waits up to 60 s for a line of the screen, after what was last waited for,
# that matches (grep -E).
expect() {
    local i found
    for i in $(seq 600); do
        found=$(screen_after "$seen" | LC_ALL=C grep -Ebo -m1 -- "$1" | head -n 1)
        if [ -n "$found" ]; then
            seen=$((seen + ${found%%:*}))
            return 0
        fi
        sleep 0.1
    done
    fail "nothing on the screen matches /$1/ after what was last seen"
    return 1
}

# expect_end: waits up to 60 s for the session to end, killing it if it does not.
expect_end() {
    local i
    for i in $(seq 600); do
        kill -0 "$session" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$session" 2>/dev/null; then
        fail "kvodbg did not end"
        kill "$session" 2>/dev/null
    fi
    wait "$session" 2>/dev/null
    session=
    exec 3>&-
}

# The Unix path of a Windows path on the prefix's drive C:.
unix_path() {
    local p=${1#C:\\}
    echo "$prefix/drive_c/${p//\\//}"
}

printf 'mes 1\nmes 2\n' >"$work/main.as"
printf '*spin\n\twait 1\n\tgoto *spin\n' >"$work/spin.as"

# A host copied away from the plug-in cannot open the channel and ends at once: kvodbg
# must see its process end although the console host, another child, still runs.
cp "$bin/kvorun.exe" "$work/lonely.exe"
start_session "a host that cannot open the channel" \
    --host "'$winwork\\lonely.exe'" "'$winwork\\main.as'"
expect '^\(kvodbg\)' && type_line run
expect "the script's process has ended without closing the channel" && type_line where
expect 'no line has run yet' && type_line quit
expect_end

# A host killed while the script is held at a breakpoint.
host=kvorun_console_$$.exe
cp "$bin/kvorun.exe" "$bin/$host"
start_session "a host killed while paused" --host "'$bin/$host'" "'$winwork\\main.as'"
expect '^\(kvodbg\)' && type_line 'break main.as:2'
expect 'Breakpoint 1 at main\.as:2' && type_line run
if expect 'Breakpoint 1, main\.as:2: mes 2'; then
    # The host's Unix process, found by this test's own name for it and the channel
    # argument that only the host has, killed by its id.
    host_pid=$(pgrep -f "$host.*--channel" | head -n 1)
    [ -n "$host_pid" ] && kill -9 "$host_pid"
    expect "the script's process has ended without closing the channel" && type_line where
    expect 'main\.as:2: mes 2' && type_line quit
fi
expect_end
rm -f "$bin/$host"

# Ctrl-C pauses the running script; at the prompt it ends nothing (it says how to quit);
# the session's own output directory goes with it at the end.
start_session "Ctrl-C" "'$winwork\\spin.as'"
expect '^\(kvodbg\)' && type_line run
expect 'started spin\.as' && press_ctrl_c
expect 'stopped at spin\.as:[1-3]' && type_line where
expect '^spin\.as:[1-3]: ' && press_ctrl_c
expect 'Quit \(quit or Ctrl-D ends the session\)' && type_line where
expect '^spin\.as:[1-3]: ' && type_line quit
expect 'ending the script'
expect_end
out=$(screen | sed -n 's/^instrumented spin\.as into \(.*\)$/\1/p' | head -n 1)
if [ -z "$out" ]; then
    fail "no output directory named"
elif [ -e "$(unix_path "$out")" ]; then
    fail "$out is still there"
fi

# Ctrl-Break ends a running session at once, as does a Ctrl-C while the pause that an
# earlier one asked for has not come (the script is held in a long wait here).
printf 'mes 1\nwait 100000\n' >"$work/slow.as"
start_session "Ctrl-C twice before the pause comes" "'$winwork\\slow.as'"
expect '^\(kvodbg\)' && type_line run
# Once it is in its wait: a pause asked before its first line stops it there.
expect 'started slow\.as' && expect '^1$' && press_ctrl_c
expect 'pause requested \(Ctrl-C again ends the session\)' && press_ctrl_c
expect 'interrupted: ending the session'
expect 'ending the script'
expect_end

if [ "$failures" -ne 0 ]; then
    echo "$failures console case(s) failed"
    exit 1
fi
echo "all console cases passed"
