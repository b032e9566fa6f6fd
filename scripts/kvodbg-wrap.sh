# Sourced by scripts/kvodbg and scripts/kvodbg-dap: runs build/win/bin/kvodbg.exe under the
# project's Wine prefix so that however a session ends, its host ends and its output
# directory is gone before the wrapper exits.
#
# Under Wine, SIGTERM and SIGHUP kill a Windows process outright (nothing of it runs), and a
# SIGINT becomes a Ctrl-C event, which ends it unless it handles one. So kvodbg.exe runs in a
# session of its own (no signal of the terminal or of the editor's process group reaches
# it), reading its input through a pipe the wrapper holds, and the wrapper passes signals on:
#   SIGTERM, SIGHUP: the input ends, and kvodbg ends the session as at the end of its input;
#   SIGINT: the same for the adapter; at a terminal a Ctrl-C (a pause while the script runs).
# The listening adapter reads no input: every one of the three becomes a Ctrl-C, on which it
# ends its session (if one runs) as at the end of its connection, and exits.
# A kvodbg that is killed itself cannot clean up: its output directory carries this
# wrapper's tag (KVODBG_DIR_TAG), and the wrapper ends the host and removes the directory.
#
# Expects $here (this directory) and $root (the checkout) to be set.

. "$here/wine-env.sh" "$root/build/win/wineprefix"
kvo_exe="$root/build/win/bin/kvodbg.exe"

kvo_need_build() {
  if [ ! -f "$kvo_exe" ]; then
    echo "$1: $kvo_exe is missing; build first (bash scripts/test.sh)" >&2
    exit 1
  fi
}

# The prefix and a Wine server for it, set up with nothing of ours on their standard
# handles (a server or a service that held them would keep our output open after kvodbg
# has ended). Nothing goes to standard output, which may belong to the protocol.
kvo_start_wine() {
  if [ ! -f "$WINEPREFIX/.kvo-ready" ]; then
    echo "$1: setting up the Wine prefix $WINEPREFIX (once; 10 to 15 s)" >&2
  fi
  kvo_start_server </dev/null >/dev/null 2>&1
}

# The Windows ANSI code page Wine gives a process under a locale (by its language), in
# kvo_code_page. (Here and below in the shell itself: a fork costs a start milliseconds.)
kvo_ansi_code_page() {
  case "$1" in
    ja*) kvo_code_page=CP932 ;;
    zh_CN* | zh_SG*) kvo_code_page=CP936 ;;
    ko*) kvo_code_page=CP949 ;;
    zh_TW* | zh_HK* | zh_MO*) kvo_code_page=CP950 ;;
    th*) kvo_code_page=CP874 ;;
    cs* | hu* | pl* | ro* | hr* | sk* | sl* | sq* | bs*) kvo_code_page=CP1250 ;;
    ru* | uk* | be* | bg* | mk* | sr* | kk*) kvo_code_page=CP1251 ;;
    el*) kvo_code_page=CP1253 ;;
    tr* | az*) kvo_code_page=CP1254 ;;
    he* | yi*) kvo_code_page=CP1255 ;;
    ar* | fa* | ur*) kvo_code_page=CP1256 ;;
    et* | lv* | lt*) kvo_code_page=CP1257 ;;
    vi*) kvo_code_page=CP1258 ;;
    *) kvo_code_page=CP1252 ;;
  esac
}

# A locale's name as locale -a spells it (ja_JP.utf8 for ja_JP.UTF-8), in kvo_folded.
kvo_fold_locale() {
  kvo_folded=${1,,}
  kvo_folded=${kvo_folded//-/}
}

# Whether every byte of $1 is ASCII, which every code page holds.
kvo_ascii() {
  local LC_ALL=C
  [[ $1 != *[![:ascii:]]* ]]
}

# kvo_choose_locale NAME...: the locale under which Wine runs kvodbg, exported as LC_ALL.
# Wine converts names between the Unix locale's character set and the ANSI code page of
# the locale's language, and the plug-in knows only that code page: a name it cannot hold
# is a file that does not exist. So: the user's own locale if it is installed, not C and
# its code page holds every name given, else the first installed UTF-8 locale whose code
# page does (C.UTF-8 last). Sets kvo_terminal_charset to the user's own character set.
kvo_choose_locale() {
  local own=${LC_ALL:-${LC_CTYPE:-${LANG:-C}}}
  kvo_terminal_charset=$(LC_ALL=$own locale charmap 2>/dev/null) || true
  [ -n "$kvo_terminal_charset" ] || kvo_terminal_charset=ANSI_X3.4-1968
  local installed candidates=() loc own_folded name ok
  installed=$(locale -a 2>/dev/null || true)
  kvo_fold_locale "$own"
  own_folded=$kvo_folded
  case "$own_folded" in
    c | posix) ;;
    *) while IFS= read -r loc; do
         kvo_fold_locale "$loc"
         if [ "$kvo_folded" = "$own_folded" ]; then
           candidates+=("$own")
           break
         fi
       done <<<"$installed" ;;
  esac
  while IFS= read -r loc; do
    kvo_fold_locale "$loc"
    case "$kvo_folded" in
      c.utf8) ;;
      *.utf8) candidates+=("$loc") ;;
    esac
  done <<<"$installed"
  candidates+=(C.UTF-8)
  for loc in "${candidates[@]}"; do
    ok=1
    kvo_ansi_code_page "$loc"
    for name in "$@"; do
      kvo_ascii "$name" && continue
      printf '%s' "$name" | iconv -f "$kvo_terminal_charset" -t "$kvo_code_page" \
        >/dev/null 2>&1 || { ok=0; break; }
    done
    if [ "$ok" = 1 ]; then
      export LC_ALL=$loc
      return 0
    fi
  done
  echo "kvodbg: no installed locale's code page holds every name given; under ${candidates[0]}" \
       "a name that it cannot hold is not found (see locale -a)" >&2
  export LC_ALL=${candidates[0]}
}

# The processes that name this wrapper's tagged output directory (the host, started on its
# files), and those directories.
kvo_tagged_pattern() { echo "kvodbg-[0-9]+-[0-9]+-[0-9]+-$KVODBG_DIR_TAG([^A-Za-z0-9]|\$)"; }
kvo_remove_tagged() {
  local i
  for i in $(seq 200); do # a host the killed kvodbg took with it ends at once; bounded
    pgrep -f "$(kvo_tagged_pattern)" >/dev/null || break
    [ "$i" -lt 100 ] || pkill -KILL -f "$(kvo_tagged_pattern)" 2>/dev/null || true
    sleep 0.05
  done
  rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/kvodbg-*-"$KVODBG_DIR_TAG" \
         "$WINEPREFIX"/drive_c/users/*/AppData/Local/Temp/kvodbg-*-"$KVODBG_DIR_TAG"
}

# kvo_run_session NAME terminal|adapter|listener ARGS...: kvodbg.exe ARGS until it ends; exits with
# its exit status. NAME names the wrapper in messages.
kvo_run_session() {
  kvo_name=$1
  local mode=$2
  shift 2
  export KVODBG_DIR_TAG="u$$"
  kvo_fifos=$(mktemp -d "${TMPDIR:-/tmp}/kvodbg-wrap.XXXXXX")
  # The pipes go at the end, with the readline settings and the words to complete that
  # scripts/kvodbg made for rlwrap (read by now).
  trap 'rm -rf "$kvo_fifos" ${KVODBG_INPUTRC:+"$KVODBG_INPUTRC"} ${KVODBG_WORDS:+"$KVODBG_WORDS"}' EXIT
  mkfifo "$kvo_fifos/in"
  # kvodbg's standard output (fd 7) and error (fd 8): ours, or a pipe to ours when that is
  # a terminal (Wine would otherwise give kvodbg a console of its own on it). Each pipe is
  # opened read-write here, so that no open waits for the other side; only kvodbg keeps a
  # writer, so the reader ends when kvodbg has.
  local readers=()
  exec 7>&1 8>&2
  if [ -t 1 ]; then
    mkfifo "$kvo_fifos/out"
    exec 7<>"$kvo_fifos/out"
    (trap '' INT HUP; exec cat <"$kvo_fifos/out" 7>&- 8>&-) &
    readers+=($!)
  fi
  if [ -t 2 ]; then
    mkfifo "$kvo_fifos/err"
    exec 8<>"$kvo_fifos/err"
    (trap '' INT HUP; exec cat <"$kvo_fifos/err" >&2 7>&- 8>&-) &
    readers+=($!)
  fi
  # The input: our standard input copied into a pipe by a process of ours, whose end (or
  # ours, killing it) is the end of kvodbg's input.
  exec 3<&0 4<>"$kvo_fifos/in"
  (trap '' INT HUP; exec cat <&3 >&4 3<&- 4>&- 7>&- 8>&-) &
  kvo_feeder=$!
  # (setsid execs wine in this process; were it to fork, -w keeps it until wine ends.)
  setsid -w wine "$kvo_exe" "$@" <"$kvo_fifos/in" >&7 2>&8 3<&- 4>&- 7>&- 8>&- &
  kvo_wine=$!
  exec 3<&- 4>&- 7>&- 8>&-
  kvo_end_input() { kill "$kvo_feeder" 2>/dev/null || true; }
  kvo_interrupt() { kill -INT "$kvo_wine" 2>/dev/null || true; }
  case "$mode" in
    terminal) trap kvo_interrupt INT; trap kvo_end_input TERM HUP ;;
    listener) trap kvo_interrupt INT TERM HUP ;;
    *) trap kvo_end_input INT TERM HUP ;;
  esac
  local status=0
  while kill -0 "$kvo_wine" 2>/dev/null; do
    wait "$kvo_wine" 2>/dev/null || true # returns early for a signal we trap
  done
  wait "$kvo_wine" 2>/dev/null || status=$?
  trap '' INT TERM HUP
  kvo_end_input
  wait "${readers[@]}" 2>/dev/null || true
  if [ "$status" -gt 128 ]; then
    echo "$kvo_name: kvodbg.exe was killed (signal $((status - 128))): ending its host and" \
         "removing its files" >&2
  fi
  kvo_remove_tagged
  # The warm-up the wrapper asked for counts from the session's end (kvodbg-warm).
  if [ -n "${kvo_warm_after:-}" ]; then
    bash "$here/kvodbg-warm" "$kvo_warm_after" </dev/null >/dev/null || true
  fi
  exit "$status"
}
