#!/usr/bin/env bash
# The wrappers' warm-up (scripts/kvodbg-warm, as scripts/kvodbg-dap --warm and from
# scripts/kvodbg at a terminal) on the checkout's prefix, from a machine state a user has:
# no Wine server up. It stops the prefix's server (so ctest runs it alone) and starts it
# again at the end if one was up. Every wait is on a state (the keeper's status, the
# server's, a session's output), bounded by 60 s; nothing waits for a length of time.
#   kvodbg_warm_test.sh          (uses build/win of this checkout)
set -u
repo=$(cd "$(dirname "$0")/../../../.." && pwd)
prefix=$repo/build/win/wineprefix
warm=$repo/scripts/kvodbg-warm
work=$(mktemp -d /tmp/kvodbg_warm.XXXXXX)
failures=0
current=

server_was=$("$repo/scripts/wine-server" status "$prefix")
cleanup() {
    bash "$warm" stop >/dev/null 2>&1
    if [ "$server_was" = up ]; then
        # Gone first, not still ending: a server that is ending would be the one found.
        "$repo/scripts/wine-server" stop "$prefix"
        "$repo/scripts/wine-server" start "$prefix"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $current: $*"
    failures=$((failures + 1))
}
begin() {
    current=$1
    case_failures=$failures
}
end_case() { [ "$failures" != "$case_failures" ] || echo "ok: $current"; }

# until_true WHAT COMMAND...: waits until COMMAND succeeds, 60 s at most.
until_true() {
    local what=$1 i
    shift
    for i in $(seq 600); do
        "$@" && return 0
        sleep 0.1
    done
    fail "gave up after 60 s waiting for $what"
    return 1
}
status() { bash "$warm" status; }
status_is() { [[ $(status) =~ ^$1$ ]]; }
server_is() { [ "$("$repo/scripts/wine-server" status "$prefix")" = "$1" ]; }
# expect_answer REGEX COMMAND...: COMMAND's one line of output matches REGEX (whole); the
# line is left in $answer. The call must return at once: 60 s is a fault.
expect_answer() {
    local pattern=$1
    shift
    answer=$(timeout 60 "$@" 2>&1)
    [[ $answer =~ ^$pattern$ ]] || fail "$* answered '$answer', not /$pattern/"
}
until_of() { status | awk '{ print $3 }'; }

bash "$warm" stop >/dev/null
"$repo/scripts/wine-server" stop "$prefix"
server_is down || { echo "FAIL: the prefix's Wine server does not stop"; exit 1; }

# ---- Arguments outside 1 to 86400 seconds, or words it does not know, are refused.
begin "bad arguments are refused"
for args in "" "0" "86401" "ten" "-5" "600 --later" "stop a b" "status now"; do
    # shellcheck disable=SC2086
    out=$(bash "$warm" $args 2>&1)
    code=$?
    [ "$code" = 2 ] && [[ $out == usage:* ]] || fail "'kvodbg-warm $args' exited $code: $out"
done
status_is off || fail "a refused call left: $(status)"
end_case

# ---- With nothing up, a call starts a keeper and returns at once (its output is not held
# open: timeout would end it); the keeper brings the server up, warm.
begin "a call with nothing up starts the keeper"
before=$(date +%s)
expect_answer 'started k[0-9]+' bash "$repo/scripts/kvodbg-dap" --warm 600
id=${answer#started }
status_is "(warming|warm) $id [0-9]+" || fail "status: $(status)"
[ "$(until_of)" -ge $((before + 600)) ] || fail "kept until $(until_of), not 600 s from $before"
expect_answer "running $id" bash "$warm" 600 --wait
status_is "warm $id [0-9]+" || fail "after --wait: $(status)"
server_is up || fail "no server up while it is warm"
end_case

# ---- A later end moves the one keeper's; an earlier one leaves it.
begin "calls while it runs: one keeper, kept to the later end"
before=$(date +%s)
expect_answer "running $id" bash "$warm" 900
later=$(until_of)
[ "$later" -ge $((before + 900)) ] || fail "kept until $later, not 900 s from $before"
expect_answer "running $id" bash "$warm" 5
[ "$(until_of)" = "$later" ] || fail "a shorter call moved the end from $later to $(until_of)"
end_case

# ---- stop names the keeper it means: another one is left alone. Stopped, the keeper ends
# and the server, which nothing else uses, ends by itself.
begin "stop ID ends only that keeper; the server then ends by itself"
expect_answer "kept $id" bash "$warm" stop k1
status_is "warm $id [0-9]+" || fail "stopping another id touched it: $(status)"
expect_answer "stopped $id" bash "$repo/scripts/kvodbg-dap" --warm stop "$id"
until_true "the keeper to end" status_is off
until_true "the server to end" server_is down
expect_answer off bash "$warm" stop
end_case

# ---- Calls at once: one of them starts the keeper, the others find it.
begin "calls at once start one keeper"
for i in 1 2 3 4 5 6; do
    (bash "$warm" 600 >"$work/answer.$i" 2>&1) &
done
wait
started=$(cat "$work"/answer.* | grep -c '^started ')
ids=$(awk '{ print $2 }' "$work"/answer.* | sort -u | wc -l)
[ "$started" = 1 ] && [ "$ids" = 1 ] || fail "answers: $(cat "$work"/answer.* | tr '\n' ',')"
id=$(awk '{ print $2 }' "$work/answer.1")
expect_answer "running $id" bash "$warm" 600 --wait
expect_answer "stopped $id" bash "$warm" stop "$id"
until_true "the keeper to end" status_is off
until_true "the server to end" server_is down
end_case

# ---- A session in progress keeps the server: stopping the keeper never ends it.
begin "stopping the keeper leaves a session running"
mkfifo "$work/commands"
exec 3<>"$work/commands"
(cd "$repo/examples" && exec timeout 120 bash "$repo/scripts/kvodbg" main.as <"$work/commands" >"$work/session.txt" 2>&1 3>&-) &
session=$!
saw() { grep -q "$1" "$work/session.txt"; }
stops_at_6() { [ "$(grep -c '^Breakpoint 1, main\.as:6' "$work/session.txt")" = "$1" ]; }
printf 'break main.as:6\nrun\n' >&3
until_true "the session's first stop" saw '^Breakpoint 1, main\.as:6'
expect_answer 'started k[0-9]+' bash "$warm" 600 --wait
id=${answer#started }
expect_answer "stopped $id" bash "$warm" stop "$id"
until_true "the keeper to end" status_is off
server_is up || fail "the server ended under the session"
printf 'continue\n' >&3
until_true "the session's second stop" stops_at_6 2
printf 'quit\n' >&3
exec 3>&-
wait "$session" || fail "the session exited with $? (124: it did not end): $(cat "$work/session.txt")"
until_true "the server to end" server_is down
end_case

# ---- The server killed (wineserver -k, as scripts/wine-server stop does): the keeper ends
# with it and starts nothing again; the next call starts a new one.
begin "if the server dies, the keeper ends with it"
expect_answer 'started k[0-9]+' bash "$warm" 600 --wait
id=${answer#started }
"$repo/scripts/wine-server" stop "$prefix"
until_true "the keeper to end" status_is off
server_is down || fail "something started the server again"
expect_answer 'started k[0-9]+' bash "$warm" 600
[ "${answer#started }" != "$id" ] || fail "the new keeper has the old id $id"
bash "$warm" stop >/dev/null
until_true "the keeper to end" status_is off
until_true "the server to end" server_is down
end_case

# ---- scripts/kvodbg at a terminal (script(1) gives it one; rlwrap left out) keeps the
# server warm for KVODBG_WARM_SECONDS from its start and again from the session's end, and
# exits although the keeper goes on with the server; from a pipe it warms nothing.
begin "scripts/kvodbg at a terminal keeps it warm; from a pipe it does not"
cd "$repo/examples"
before=$(date +%s)
printf 'quit\n' | KVODBG_UNDER_RLWRAP=1 KVODBG_WARM_SECONDS=777 \
    timeout 60 script -qec "bash $repo/scripts/kvodbg main.as" /dev/null >"$work/terminal.txt" 2>&1 ||
    fail "the terminal session did not end by itself ($?): $(cat "$work/terminal.txt")"
status_is "(warming|warm) k[0-9]+ [0-9]+" || fail "after the terminal session: $(status)"
[ "$(until_of)" -ge $((before + 777)) ] || fail "kept until $(until_of), not 777 s from $before"
bash "$warm" stop >/dev/null
until_true "the keeper to end" status_is off
printf 'quit\n' | KVODBG_WARM_SECONDS=777 timeout 60 bash "$repo/scripts/kvodbg" main.as >"$work/piped.txt" 2>&1 ||
    fail "the piped session failed ($?): $(cat "$work/piped.txt")"
status_is off || fail "a session from a pipe warmed: $(status)"
cd "$repo"
end_case

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all warm-up cases passed"
