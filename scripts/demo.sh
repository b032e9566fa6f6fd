#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the reference programs, and runs the
# demo: a real debugging session of examples/ under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win -j "$(nproc)"
echo "built build/win/bin/kvodebug.ovx"
if [ -x scripts/run-demo.sh ]; then
  exec bash scripts/run-demo.sh
fi
