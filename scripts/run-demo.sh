#!/usr/bin/env bash
# Runs the demo debugging session under Wine from the built tree (build/win): kvodbg
# instruments examples/main.as and its include, starts kvorun on it, and follows the
# commands of examples/demo.cmd. scripts/demo.sh builds first and then calls this.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=build/win/bin
prefix=$root/build/win/wineprefix
if [ ! -f "$bin/kvodbg.exe" ] || [ ! -f "$bin/kvorun.exe" ] || [ ! -f "$bin/kvodebug.ovx" ]; then
  echo "run-demo: $bin has no kvodbg.exe, kvorun.exe or kvodebug.ovx; run bash scripts/demo.sh" >&2
  exit 1
fi

scripts/wine-server start "$prefix"
trap 'scripts/wine-server stop "$prefix"' EXIT

cat <<'TEXT'

== The demo: a debugging session of examples/main.as (which includes examples/util.as)
   The commands come from examples/demo.cmd, echoed after "(kvodbg)". kvodbg's own reports
   read "Breakpoint N at ...", "Breakpoint N, FILE:LINE: source" (a stop at a breakpoint),
   "stopped at FILE:LINE: source", "exception: ..."; the other lines
   ("adding 1 to 3", "added 1", ...) are the script's own output, printed by kvorun.

TEXT
status=0
timeout 120 scripts/wine-run "$prefix" "$bin/kvodbg.exe" examples/main.as <examples/demo.cmd ||
  status=$?
echo
if [ "$status" -eq 0 ]; then
  echo "== end of the demo. Try it yourself:"
  echo "   scripts/wine-server start \$PWD/build/win/wineprefix"
  echo "   scripts/kvodbg examples/main.as"
  echo "   scripts/wine-server stop \$PWD/build/win/wineprefix"
else
  echo "== the demo session failed (exit status $status)" >&2
fi
exit "$status"
