#!/usr/bin/env bash
# Builds and runs the benchmarks and prints their tables:
#   the native block logic of Debug (ns per call, and instructions per call under callgrind),
#   and kvobench under Wine (the real plug-in: Debug against the lock pair, polling, a script
#   under the reference host, DBEncode against a plain copy, round trips, heap blocks, an
#   evaluate asked of the paused reference host),
#   and bench/dap/dap_bench.js (the debug adapter: start-up against Debian's debugpy, continue
#   to stopped, logpoint hits, an evaluate against the lock pair, a false condition, 10,000
#   globals listed).
#   scripts/bench.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/setup.sh
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
command -v valgrind >/dev/null ||
  $SUDO apt-get install -y -qq --no-install-recommends valgrind
# Debian's debugpy, for the adapter's start-up, a false condition and logpoints against
# another adapter's (the benchmark only).
dpkg -s python3-debugpy >/dev/null 2>&1 ||
  $SUDO apt-get install -y -qq --no-install-recommends python3-debugpy || true

cmake -S . -B build/bench-native -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVO_SANITIZE=OFF >/dev/null
cmake --build build/bench-native -j "$jobs" --target debug_scan_bench >/dev/null
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win -j "$jobs" >/dev/null

echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, $(uname -sr)"
echo
build/bench-native/debug_scan_bench
# Instructions per call: the same program with N calls and with none, the difference over N.
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null build/bench-native/debug_scan_bench "$1" 2>&1 |
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}
calls=100000
with=$(count $calls); without=$(count 0)
echo "library scan   $(( (with - without) / calls )) instructions/call (callgrind, $calls calls)"
echo

prefix=$PWD/build/win/wineprefix
scripts/wine-server start "$prefix"
trap 'scripts/wine-server stop "$prefix"' EXIT
scripts/wine-run "$prefix" build/win/bin/kvobench.exe "$@"
echo
# The debug adapter's round trips and logpoint cost, through the real adapter and test client.
node bench/dap/dap_bench.js "$@"
