#!/usr/bin/env bash
# scripts/kvodbg at a real terminal: each session runs in a window of a private tmux server
# (a terminal emulator: what the test reads is the rendered screen, from capture-pane, not
# the bytes kvodbg wrote), under the default LANG=C.UTF-8 and with rlwrap in front. It types
# a line only once the prompt stands, and every wait is bounded (60 s); nothing waits for a
# length of time.
#   kvodbg_terminal_test.sh          (uses build/win of this checkout)
set -u
repo=$(cd "$(dirname "$0")/../../../.." && pwd)
bin=$repo/build/win/bin
prefix=$repo/build/win/wineprefix
work=$(mktemp -d /tmp/kvodbg_terminal.XXXXXX)
socket=kvodbg_terminal_$$
failures=0
current=
window=

tm() { tmux -L "$socket" -f /dev/null "$@"; }

cleanup() {
    tm kill-server 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A case stops at its first failure: what follows would only wait in vain.
case_failed=0
report_case() { [ -z "$current" ] || [ "$case_failed" = 1 ] || echo "ok: $current"; }
. "$repo/tools/tests/support/screen_failure.sh"

# The whole screen of the current window, its scrolled-off lines too, wrapped lines joined,
# without the blank lines below the last one written.
screen() {
    tm capture-pane -p -J -S - -t "$window" 2>/dev/null | sed -e 's/ *$//' -e '/^Pane is dead/d' |
        sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

# Where on the screen (a line number) the last thing waited for was found: each wait looks
# only at what came after it.
seen=0

# expect REGEX: waits for a line of the screen after the last one waited for that matches
# (grep -E); that line becomes the last one waited for.
expect() {
    local i found
    [ "$case_failed" = 0 ] || return 1
    for i in $(seq 600); do
        found=$(screen | tail -n "+$((seen + 1))" | grep -En -m1 -- "$1" | cut -d: -f1)
        if [ -n "$found" ]; then
            seen=$((seen + found))
            return 0
        fi
        sleep 0.1
    done
    fail "nothing on the screen matches /$1/ after line $seen"
    return 1
}

# wait_prompt WHAT: waits until kvodbg's prompt (or its question) stands on the last line,
# after what was last waited for; that line becomes the last one waited for.
wait_prompt() {
    local i
    [ "$case_failed" = 0 ] || return 1
    for i in $(seq 600); do
        local last count
        count=$(screen | wc -l)
        last=$(screen | tail -n 1)
        if [ "$count" -gt "$seen" ] && { [ "$last" = "(kvodbg)" ] || [[ $last == *"(y or n)" ]]; }; then
            seen=$count
            return 0
        fi
        sleep 0.1
    done
    fail "no prompt for $1"
    return 1
}
# type_keys TEXT [KEY...]: types TEXT (and then tmux's keys, Enter or Tab) once the prompt
# stands (the line typed goes there).
type_keys() {
    wait_prompt "'$1'" || return 1
    tm send-keys -t "$window" -l -- "$1"
    shift
    [ $# = 0 ] || tm send-keys -t "$window" "$@"
}
# type_line TEXT: TEXT and Enter.
type_line() { type_keys "$1" Enter; }

# screen_is REGEX...: the screen from its first line that matches the first REGEX on, line
# by line, is exactly these lines (each matched whole, grep -E).
screen_is() {
    local lines first i=0 pattern
    [ "$case_failed" = 0 ] || return 1
    mapfile -t lines < <(screen)
    for first in "${!lines[@]}"; do
        [[ ${lines[first]} =~ ^$1$ ]] && break
    done
    for pattern in "$@"; do
        if ! [[ ${lines[first + i]-} =~ ^$pattern$ ]]; then
            fail "line $((first + i + 1)) is '${lines[first + i]-}', not /$pattern/"
            return 1
        fi
        i=$((i + 1))
    done
    if [ $((first + i)) -ne ${#lines[@]} ]; then
        fail "more lines follow: '${lines[first + i]}'"
        return 1
    fi
}

# start NAME COMMAND: a fresh window running COMMAND (a shell command line) in $work under
# the default locale, with rlwrap's history kept in $work; it stays when its command ends.
start() {
    report_case
    current=$1
    seen=0
    case_failed=0
    window=$(tm new-window -P -F '#{window_id}' -c "$work" \
        "exec env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 HOME=$work/home $2")
    tm set-option -w -t "$window" remain-on-exit on >/dev/null
}
# The process the window runs (rlwrap, which scripts/kvodbg became), and whether it runs.
pane_pid() { tm display-message -p -t "$window" '#{pane_pid}'; }
pane_dead() { [ "$(tm display-message -p -t "$window" '#{pane_dead}' 2>/dev/null)" != 0 ]; }
expect_end() {
    local i
    [ "$case_failed" = 0 ] || return 1
    for i in $(seq 600); do
        pane_dead && return 0
        sleep 0.1
    done
    fail "the session did not end"
    return 1
}

mkdir -p "$work/home"
tm new-session -d -s base -x 100 -y 50 -c "$work" "sleep 100000"
tm set-option -g history-limit 5000 >/dev/null

# A host of this test's own, by a name only it uses, so that ps tells whether it runs.
host=kvorun_terminal_$$.exe
mkdir "$work/host"
cp "$bin/kvorun.exe" "$work/host/$host"
cp "$bin/kvodebug.ovx" "$work/host/"
host_runs() { pgrep -f "$host" >/dev/null; }
# The output directories of kvodbg sessions in the prefix.
out_dirs() { ls -d "$prefix"/drive_c/users/*/Temp/kvodbg-* 2>/dev/null | sort; }
kvodbg="$repo/scripts/kvodbg --host '$work/host/$host'"

# ---- A session reads as a debugger's: each command once after its prompt, the reports
# below it, no prompt before a stop, Enter repeating a step, next and finish, list marking
# the current line, delete asking first, run starting again after the end.
cp "$repo/examples/main.as" "$repo/examples/util.as" "$work/"
start "a session at a terminal" "$kvodbg main.as"
type_line "break main.as:6"
type_line "run"
expect '^Breakpoint 1, main\.as:6'
type_line "step"
expect '^stopped at util\.as:3'
type_line ""
expect '^stopped at util\.as:4'
type_line "finish"
expect '^stopped at main\.as:7'
type_line "next"
expect '^Breakpoint 1, main\.as:6'
type_line "next"
expect '^stopped at main\.as:7'
type_line "list"
expect '=>   7'
type_line "list util.as:3"
expect ' >   3'
type_line "delete"
type_line "n"
expect 'no breakpoint deleted'
type_line "info breakpoints"
expect '^1 +breakpoint +keep y +main\.as:6'
type_line "d"
type_line "y"
expect 'deleted all breakpoints'
type_line "break main.as:16"
type_line "continue"
expect '^Breakpoint 2, main\.as:16'
type_line "delete"
type_line "y"
type_line "continue"
expect '^exception: Divide By Zero'
expect '^the host holds the script at that line' # its values at the fault
type_line "print divisor"
expect '^divisor = 0$'
type_line "continue"
expect "^the script's process has ended" # the host ends of its exception
type_line "print divisor"
expect '^the script has ended of its exception: its values are gone'
type_line "run"
expect '^started main\.as'
expect '^exception: Divide By Zero'
expect '^the host holds the script at that line'
type_line "quit"
expect_end
# From the long loop on: its output, the exception and that the host holds its line, then
# one prompt.
to_the_end=(
    'spins = 300'
    'dividing by 0'
    'exception: Divide By Zero at 0x[0-9a-f]+'
    '  last line main\.as:22: result = total / divisor'
    'the host holds the script at that line: its values can be read, and continue lets it end'
)
screen_is '\(kvodbg\) break main\.as:6' \
    'Breakpoint 1 at main\.as:6: gosub \*add' \
    '\(kvodbg\) run' \
    'started main\.as' \
    'adding 1 to 3' \
    'Breakpoint 1, main\.as:6: gosub \*add' \
    '\(kvodbg\) step' \
    'stopped at util\.as:3: amount = cnt \+ 1' \
    '\(kvodbg\)' \
    'stopped at util\.as:4: total \+= amount' \
    '\(kvodbg\) finish' \
    'run till exit from #0  \*add at util\.as:4: total \+= amount' \
    'added 1' \
    'stopped at main\.as:7: loop' \
    '\(kvodbg\) next' \
    'Breakpoint 1, main\.as:6: gosub \*add' \
    '\(kvodbg\) next' \
    'added 2' \
    'stopped at main\.as:7: loop' \
    '\(kvodbg\) list' \
    '     2  ; to pause in, and a division by zero near the end\.' \
    '     3  +total = 0' \
    '     4  +mes "adding 1 to 3"' \
    '     5  +repeat 3' \
    '     6  +gosub \*add' \
    '=>   7  +loop' \
    '     8  +mes "total = " \+ total' \
    '     9  +if total = 6 \{' \
    '    10  +mes "the sum is right"' \
    '    11  +\} else \{' \
    '\(kvodbg\) list util\.as:3' \
    '     1  ; Helpers of the demo, included by main\.as\.' \
    '     2  \*add' \
    ' >   3  +amount = cnt \+ 1' \
    '     4  +total \+= amount' \
    '     5  +mes "added " \+ amount' \
    '     6  +return' \
    '\(kvodbg\) delete' \
    'delete all breakpoints\? \(y or n\) n' \
    'no breakpoint deleted' \
    '\(kvodbg\) info breakpoints' \
    'Num     Type           Disp Enb What' \
    '1       breakpoint     keep y   main\.as:6: gosub \*add' \
    '        breakpoint already hit 2 times' \
    '\(kvodbg\) d' \
    'delete all breakpoints\? \(y or n\) y' \
    'deleted all breakpoints' \
    '\(kvodbg\) break main\.as:16' \
    'Breakpoint 2 at main\.as:16: spins \+= 1' \
    '\(kvodbg\) continue' \
    'added 3' \
    'total = 6' \
    'the sum is right' \
    'Breakpoint 2, main\.as:16: spins \+= 1' \
    '\(kvodbg\) delete' \
    'delete all breakpoints\? \(y or n\) y' \
    'deleted all breakpoints' \
    '\(kvodbg\) continue' \
    "${to_the_end[@]}" \
    '\(kvodbg\) print divisor' \
    'divisor = 0' \
    '\(kvodbg\) continue' \
    "the script's process has ended" \
    '\(kvodbg\) print divisor' \
    'the script has ended of its exception: its values are gone \(run starts it again\)' \
    '\(kvodbg\) run' \
    'started main\.as' \
    'adding 1 to 3' \
    'added 1' \
    'added 2' \
    'added 3' \
    'total = 6' \
    'the sum is right' \
    "${to_the_end[@]}" \
    '\(kvodbg\) quit'

# ---- With a host that holds nothing at its exception (one that does not inspect), the
# exception and the host's end are one report, then one prompt.
printf 'zero = 0\nmes 7 / zero\n' >"$work/fault.as"
start "the exception and the end before the prompt" "env KVORUN_INSPECTION=off $kvodbg fault.as"
type_line "run"
expect "^the script's process has ended"
type_line "quit"
expect_end
screen_is '\(kvodbg\) run' \
    'started fault\.as' \
    'exception: Divide By Zero at 0x[0-9a-f]+' \
    '  last line fault\.as:2: mes 7 / zero' \
    "the script's process has ended" \
    '\(kvodbg\) quit'

# ---- While the script runs no prompt is shown, a command typed meanwhile included: its
# answer, then the script's output, and the prompt once, at the stop.
printf 'n = 0\n*spin\n\tmes "tick " + n\n\tn += 1\n\twait 5\n\tgoto *spin\n' >"$work/tick.as"
start "no prompt while the script runs" "$kvodbg tick.as"
type_line "run"
expect '^tick 3$'
[ "$case_failed" = 0 ] && tm send-keys -t "$window" -l -- "info b" && tm send-keys -t "$window" Enter
expect '^no breakpoints$'
expect '^tick [0-9]+$' # it went on
expect '^tick [0-9]+$'
[ "$case_failed" = 0 ] && tm send-keys -t "$window" C-c
expect '^stopped at tick\.as:[2-6]: '
type_line "quit"
expect_end
if [ "$case_failed" = 0 ]; then
    between=$(screen | sed -n '/^(kvodbg) run$/,/^stopped at tick/p' | grep -c '^(kvodbg)')
    [ "$between" = 1 ] || fail "$((between - 1)) prompts while the script ran"
    screen | grep -qx 'info b' || fail "the command typed while it ran is not shown"
    screen | sed -n '/^stopped at tick/,$p' | sed -n 2p | grep -qx '(kvodbg) quit' ||
        fail "the stop is not followed by one prompt"
fi

# ---- gdb's commands at a terminal: Tab completes commands and file names; break LINE in
# the current file, moved off a line that does nothing; tbreak; the breakpoints' table;
# until out of a loop; the gosub levels; run again (asking first) and kill; a SIGINT to the
# wrapper at the prompt is a Ctrl-C, which ends nothing.
start "gdb's commands at a terminal" "$kvodbg main.as"
type_keys "tbr" Tab
seen=$((seen - 1)) # the prompt's line, completed
expect '^\(kvodbg\) tbreak$'
[ "$case_failed" = 0 ] && tm send-keys -t "$window" -l -- "uti" && tm send-keys -t "$window" Tab
seen=$((seen - 1))
expect '^\(kvodbg\) tbreak util\.as$'
[ "$case_failed" = 0 ] && tm send-keys -t "$window" BSpace && tm send-keys -t "$window" -l -- ":4" &&
    tm send-keys -t "$window" Enter
expect '^Temporary breakpoint 1 at util\.as:4: total \+= amount$'
type_line "break 1"
type_line "run"
expect '^Breakpoint 2, main\.as:3: total = 0$'
type_line "continue"
expect '^Temporary breakpoint 1, util\.as:4: '
type_line "up"
type_line "down"
type_line "finish"
expect '^stopped at main\.as:7: loop$'
type_line "until"
expect '^stopped at main\.as:8: '
type_line "info breakpoints"
wait_prompt "the SIGINT" && kill -INT "$(pane_pid)"
expect '^Quit \(quit or Ctrl-D ends the session\)$'
type_line "run"
type_line "y"
expect '^Breakpoint 2, main\.as:3: total = 0$'
type_line "kill"
type_line "y"
expect '^the script is killed'
type_line "quit"
expect_end
screen_is '\(kvodbg\) tbreak util\.as:4' \
    'Temporary breakpoint 1 at util\.as:4: total \+= amount' \
    '\(kvodbg\) break 1' \
    'Breakpoint 2 at main\.as:3 \(moved from line 1\): total = 0' \
    '\(kvodbg\) run' \
    'started main\.as' \
    'Breakpoint 2, main\.as:3: total = 0' \
    '\(kvodbg\) continue' \
    'adding 1 to 3' \
    'Temporary breakpoint 1, util\.as:4: total \+= amount' \
    '\(kvodbg\) up' \
    '#1  main at main\.as:6: gosub \*add' \
    '\(kvodbg\) down' \
    '#0  \*add at util\.as:4: total \+= amount' \
    '\(kvodbg\) finish' \
    'run till exit from #0  \*add at util\.as:4: total \+= amount' \
    'added 1' \
    'stopped at main\.as:7: loop' \
    '\(kvodbg\) until' \
    'added 2' \
    'added 3' \
    'stopped at main\.as:8: mes "total = " \+ total' \
    '\(kvodbg\) info breakpoints' \
    'Num     Type           Disp Enb What' \
    '2       breakpoint     keep y   main\.as:3: total = 0' \
    '        breakpoint already hit 1 time' \
    '\(kvodbg\)' \
    'Quit \(quit or Ctrl-D ends the session\)' \
    '\(kvodbg\) run' \
    'the script has been started already: start it from the beginning\? \(y or n\) y' \
    'started main\.as' \
    'Breakpoint 2, main\.as:3: total = 0' \
    '\(kvodbg\) kill' \
    'kill the script\? \(y or n\) y' \
    'the script is killed \(run starts it again\)' \
    '\(kvodbg\) quit'
# What Tab completes is what help lists.
if [ "$case_failed" = 0 ]; then
    words=$(sed -n '/^kvo_commands="/,/"$/p' "$repo/scripts/kvodbg" | tr -d '"' |
        sed 's/^kvo_commands=//' | tr -s ' \n' '\n' | grep . | sort)
    listed=$(cd "$work" && "$repo/scripts/kvodbg" main.as <<<"help" 2>/dev/null | tr -d '\r' |
        sed -n '/^commands:$/,/^Lines count/p' | sed -n 's/^  \([a-z]\+\)\( .*\)\?$/\1/p' |
        sort)
    [ -n "$words" ] && [ "$words" = "$listed" ] ||
        fail "scripts/kvodbg completes '$(echo $words)', help lists '$(echo $listed)'"
fi

# ---- Version 2 at a terminal: a watchpoint in gdb's words, an array printed with its size,
# an element set, and an error of the script stopped at with its values.
printf 'dim a, 3\ntotal = 0\nrepeat 3\n\ttotal += cnt + 1\n\ta(cnt) = total\nloop\nreturn\n' \
    >"$work/watch.as"
start "watchpoints and arrays at a terminal" "$kvodbg watch.as"
type_line "watch total"
type_line "run"
expect '^New value = 1$'
type_line "print a"
type_line "set var a(2) = 9"
type_line "info watchpoints"
type_line "delete 1"
type_line "continue"
expect '^error at watch\.as:7: return without gosub$'
type_line "print a"
type_line "continue"
expect '^the script has ended$'
type_line "quit"
expect_end
screen_is '\(kvodbg\) watch total' \
    'Watchpoint 1: total' \
    '\(kvodbg\) run' \
    'started watch\.as' \
    'Watchpoint 1: total' \
    'Old value = 0' \
    'New value = 1' \
    'stopped at watch\.as:5: a\(cnt\) = total' \
    '\(kvodbg\) print a' \
    'a = int\(3\) \{0, 0, 0\}' \
    '\(kvodbg\) set var a\(2\) = 9' \
    'a\(2\) = 9' \
    '\(kvodbg\) info watchpoints' \
    'Num     Type           Disp Enb What' \
    '1       watchpoint     keep y   total' \
    '        breakpoint already hit 1 time' \
    '\(kvodbg\) delete 1' \
    'deleted breakpoint 1' \
    '\(kvodbg\) continue' \
    'error at watch\.as:7: return without gosub' \
    '\(kvodbg\) print a' \
    'a = int\(3\) \{1, 3, 6\}' \
    '\(kvodbg\) continue' \
    'watch\.as\(7\): return without gosub' \
    'the script has ended' \
    '\(kvodbg\) quit'

# ---- The script's values at a terminal: a display under each stop before the prompt, the
# gosub levels, a value set that changes how the script goes on. Ctrl-C at the prompt drops
# the line half typed (and says how to quit); the session goes on.
start "values at a terminal" "$kvodbg main.as"
type_line "break util.as:3"
type_line "display amount"
type_line "run"
expect '^1: amount = 0$'
type_line "bt"
type_keys "print tot"
seen=$((seen - 1))
expect '^\(kvodbg\) print tot$'
[ "$case_failed" = 0 ] && tm send-keys -t "$window" C-c
expect '^Quit \(quit or Ctrl-D ends the session\)$'
type_line "print total + 10"
type_line "info locals"
type_line "continue"
expect '^1: amount = 1$'
type_line "set var total = 100"
type_line "delete 1"
type_line "continue"
expect '^the script has ended$'
type_line "quit"
expect_end
screen_is '\(kvodbg\) break util\.as:3' \
    'Breakpoint 1 at util\.as:3: amount = cnt \+ 1' \
    '\(kvodbg\) display amount' \
    '1: amount \(shown at each stop\)' \
    '\(kvodbg\) run' \
    'started main\.as' \
    'adding 1 to 3' \
    'Breakpoint 1, util\.as:3: amount = cnt \+ 1' \
    '1: amount = 0' \
    '\(kvodbg\) bt' \
    '#0  \*add at util\.as:3: amount = cnt \+ 1' \
    '#1  main at main\.as:6: gosub \*add' \
    '\(kvodbg\)' \
    'Quit \(quit or Ctrl-D ends the session\)' \
    '\(kvodbg\) print total \+ 10' \
    'total \+ 10 = 10' \
    '\(kvodbg\) info locals' \
    "no local variables: the script's variables are all global \(info variables lists them\)" \
    'open repeat loops, outermost first:' \
    '  cnt = 0 in main\.as:5: repeat 3' \
    '\(kvodbg\) continue' \
    'added 1' \
    'Breakpoint 1, util\.as:3: amount = cnt \+ 1' \
    '1: amount = 1' \
    '\(kvodbg\) set var total = 100' \
    'total = 100' \
    '\(kvodbg\) delete 1' \
    'deleted breakpoint 1' \
    '\(kvodbg\) continue' \
    'added 2' \
    'added 3' \
    'total = 105' \
    'the sum is wrong' \
    'spins = 300' \
    'dividing by 99' \
    'never shown: 1' \
    'the script has ended' \
    '\(kvodbg\) quit'

# ---- Ctrl-Z suspends the session (rlwrap, the wrapper; kvodbg.exe waits for input in a
# session of its own), and after fg commands run again.
start "Ctrl-Z and fg" "bash --norc --noprofile -i"
tm send-keys -t "$window" -l -- "PS1='shell> '; $kvodbg main.as"
tm send-keys -t "$window" Enter
type_line "break main.as:6"
type_line "run"
expect '^Breakpoint 1, main\.as:6'
[ "$case_failed" = 0 ] && tm send-keys -t "$window" C-z
expect '^\[1\]\+ +Stopped'
expect '^shell>'
[ "$case_failed" = 0 ] && tm send-keys -t "$window" "fg" Enter
type_line "step"
expect '^stopped at util\.as:3: amount = cnt \+ 1'
type_line "where"
expect '^util\.as:3: amount = cnt \+ 1'
type_line "quit"
expect '^shell>'

# ---- Names with blanks and non-ASCII letters under the default LANG=C.UTF-8: the wrapper
# runs Wine under a locale whose code page holds them (ja_JP.UTF-8 here: Shift_JIS), and
# the screen shows them, the script's text, its output and its values in UTF-8 (and an
# expression typed in UTF-8 reaches the host in its code page).
names="$work/日本 dir"
mkdir "$names"
# mes "日本" / #include "部品.as" / #include "my util.as", in Shift_JIS.
printf 'mes "\x93\xfa\x96\x7b"\n#include "\x95\x94\x95\x69.as"\n#include "my util.as"\n' \
    >"$names/my main.as"
printf 'mes "\x95\x94\x95\x69"\n' >"$names/部品.as"
printf 'mes "u1"\nmes "u2"\n' >"$names/my util.as"
start "names with blanks and non-ASCII letters" "$kvodbg '日本 dir/my main.as'"
expect '^  file 1: 部品\.as$'
expect '^  file 2: my util\.as$'
type_line 'break 部品.as:1'
expect '^Breakpoint 1 at 部品\.as:1: mes "部品"$'
type_line 'break "my util.as":1'
expect '^Breakpoint 2 at my util\.as:1: mes "u1"$'
type_line 'break my util.as:2'
expect '^Breakpoint 3 at my util\.as:2: mes "u2"$'
type_line 'run'
expect '^日本$'
expect '^Breakpoint 1, 部品\.as:1: mes "部品"$'
type_line 'print "日本" + "部品" + 1'
expect '^"日本" \+ "部品" \+ 1 = "日本部品1"$'
type_line 'continue'
expect '^部品$'
expect '^Breakpoint 2, my util\.as:1: mes "u1"$'
type_line 'c'
expect '^Breakpoint 3, my util\.as:2: mes "u2"$'
type_line 'c'
expect '^the script has ended$'
type_line 'quit'
expect_end

# ---- --help and --version on standard output with 0, an unknown option named with 2,
# through the wrapper as at a terminal.
report_case
current="options"
case_failed=0
window=
for args in "--help" "--version" "--frobnicate main.as"; do
    status=0
    (cd "$work" && "$repo/scripts/kvodbg" $args >"$work/stdout" 2>"$work/stderr") || status=$?
    case "$args" in
    --help) want=0 out='^usage: kvodbg ' err='^$' ;;
    --version) want=0 out='^kvodbg [0-9]+\.[0-9]+ ' err='^$' ;;
    *) want=2 out='^$' err="^kvodbg: unknown option '--frobnicate'" ;;
    esac
    [ "$status" = "$want" ] || fail "$args exits with $status, not $want"
    for stream in out err; do
        pattern=$out
        [ "$stream" = err ] && pattern=$err
        if ! head -n 1 "$work/std$stream" | grep -Eq -- "$pattern" &&
            ! { [ "$pattern" = '^$' ] && [ ! -s "$work/std$stream" ]; }; then
            fail "$args: std$stream does not match /$pattern/: $(cat "$work/std$stream")"
        fi
    done
done

# ---- Every way a session at a terminal ends, with the script held at a breakpoint: the
# host ends and the session's output directory is gone once the session's processes (the
# wrapper the window runs, rlwrap, and the script it runs kvodbg.exe from) have ended.
#   way     what is done
ways=(
    "quit       type quit"
    "eof        press Ctrl-D (the end of the input)"
    "sigterm    send SIGTERM to the wrapper"
    "sighup     send SIGHUP to the wrapper"
    "close      close the terminal (its window)"
    "killed     kill kvodbg.exe (SIGKILL)"
)
# Whether a process runs: it exists and has not ended (a process tmux has not reaped yet
# stays as a zombie).
runs() {
    local stat
    stat=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ $stat != Z* ]]
}
# The Unix path of a Windows path on the prefix's drive C:.
unix_path() {
    local p=${1#C:\\}
    echo "$prefix/drive_c/${p//\\//}"
}
for entry in "${ways[@]}"; do
    way=${entry%% *}
    what=${entry#"$way"}
    start "the session ends: ${what#"${what%%[! ]*}"}" "$kvodbg main.as"
    type_line "break main.as:6"
    type_line "run"
    expect '^Breakpoint 1, main\.as:6'
    [ "$case_failed" = 0 ] || continue
    out=$(screen | sed -n 's/^instrumented main\.as into \(.*\)$/\1/p' | head -n 1)
    dir=$(unix_path "$out")
    [ -d "$dir" ] || fail "its output directory $dir is not there"
    host_runs || fail "its host does not run"
    outer=$(pane_pid)
    inner=$(pgrep -P "$outer" -x bash | head -n 1)
    kvodbg_exe=$(pgrep -P "$inner" -f 'kvodbg\.exe' | head -n 1)
    [ -n "$inner" ] && [ -n "$kvodbg_exe" ] || fail "no wrapper or kvodbg.exe found"
    [ "$case_failed" = 0 ] || continue
    case "$way" in
    quit) type_line quit ;;
    eof) tm send-keys -t "$window" C-d ;;
    sigterm) kill -TERM "$outer" ;;
    sighup) kill -HUP "$outer" ;;
    close) tm kill-window -t "$window" ;;
    killed) kill -KILL "$kvodbg_exe" ;;
    esac
    for i in $(seq 600); do
        runs "$outer" || runs "$inner" || break
        sleep 0.1
    done
    if runs "$outer" || runs "$inner"; then
        fail "the session has not ended; its processes:
$(ps -o pid,ppid,stat,wchan:20,args -p "$outer,$inner" --ppid "$outer,$inner")"
        continue
    fi
    host_runs && fail "its host still runs"
    [ -e "$dir" ] && fail "its output directory $dir is still there"
    [ "$way" = close ] || tm kill-window -t "$window" 2>/dev/null
done

report_case
if [ "$failures" -ne 0 ]; then
    echo "$failures terminal case(s) failed"
    exit 1
fi
echo "all terminal cases passed"
