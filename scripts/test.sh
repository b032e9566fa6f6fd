#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   the native unit tests of the platform-free logic (ASan + UBSan),
#   the Windows tests of the real plug-in under Wine,
#   and a short fuzzing smoke run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/setup.sh

echo "== native logic (sanitizers)"
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/native -j "$jobs"
(cd build/native && ctest --output-on-failure -j "$jobs")

echo "== plug-in under Wine"
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win -j "$jobs"
(cd build/win && ctest --output-on-failure -j "$jobs")

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing smoke run"
  bash scripts/fuzz.sh smoke
fi
echo "== all tests passed"
