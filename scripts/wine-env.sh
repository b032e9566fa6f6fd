# Sourced by the Wine scripts: one headless 32-bit Wine prefix, given as $1 or $WINEPREFIX.
export WINEPREFIX="${1:-${WINEPREFIX:?no Wine prefix given}}"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# Creates the prefix once: wineboot, then the null graphics driver, so windows, message
# queues and focus work with no display. flock keeps parallel tests from racing on it.
kvo_prepare_prefix() {
  [ -f "$WINEPREFIX/.kvo-ready" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.kvo-ready" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.kvo-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Starts a server for the prefix if none runs, and with it what outlives every Wine program
# (services, devices, the desktop): wineboot starts them here, with nothing of the caller's
# on their standard handles. Started by a session's own first program instead, they would
# hold its output open for as long as the server runs, which is past the session's end
# whenever something else keeps the server up (scripts/kvodbg-warm, another session).
kvo_start_server() {
  kvo_prepare_prefix
  wineserver -k0 2>/dev/null && return 0 # up: the common case, decided without the lock
  (
    flock 9
    if ! wineserver -k0 2>/dev/null; then
      wineserver </dev/null >/dev/null 2>&1 9>&- || true # one may have started meanwhile
      wine wineboot </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$WINEPREFIX.lock"
}
