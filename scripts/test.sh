#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   the layer check: every include of src/ and tools/ against docs/architecture.md,
#   the native unit tests of the platform-free logic (ASan + UBSan),
#   the Windows tests of the real plug-in under Wine,
#   the VS Code extension's tests and its package (editors/vscode),
#   the debug adapter driven by a DAP test client under Wine (tools/tests/dap),
#   the packaged extension in a real VS Code (code-server) driven in Chromium (tests/vscode),
#   and a short fuzzing smoke run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/setup.sh

echo "== layers (docs/architecture.md)"
python3 scripts/check-layers.py

echo "== native logic (sanitizers)"
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/native -j "$jobs"
(cd build/native && ctest --output-on-failure -j "$jobs") | tee build/native-ctest.log

echo "== plug-in under Wine"
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win -j "$jobs"
(cd build/win && ctest --output-on-failure -j "$jobs") | tee build/win-ctest.log

echo "== VS Code extension: tests, then editors/vscode/kvodebug-<version>.vsix (log: build/vscode.log)"
if ! (cd editors/vscode && npm test --silent && rm -f kvodebug-*.vsix &&
      npm run --silent package) >build/vscode.log 2>&1; then
  cat build/vscode.log
  echo "VS Code extension tests or packaging failed"
  exit 1
fi
grep -E '^# (pass|fail) |Packaged: ' build/vscode.log

echo "== debug adapter under Wine (tools/tests/dap)"
scripts/wine-server start "$root/build/win/wineprefix"
dap_status=0
(cd tools/tests/dap && npm test --silent) 2>&1 | tee build/dap-mocha.log || dap_status=$?
grep -qE '^ +[0-9]+ failing' build/dap-mocha.log && dap_status=1
scripts/wine-server stop "$root/build/win/wineprefix"
if [ "$dap_status" -ne 0 ]; then
  echo "debug adapter tests failed"
  exit 1
fi

# With no Wine server up, as on a user's machine: the first session starts cold, the second
# with the server that the extension keeps warm (both times printed).
echo "== VS Code in Chromium: the packaged extension end to end (tests/vscode; screenshots in build/vscode-e2e)"
e2e_status=0
(cd tests/vscode && npm test --silent) >build/vscode-e2e.log 2>&1 || e2e_status=$?
scripts/wine-server stop "$root/build/win/wineprefix"
if [ "$e2e_status" -ne 0 ]; then
  cat build/vscode-e2e.log
  echo "VS Code end-to-end test failed (log: build/vscode-e2e.log, pages: build/vscode-e2e/)"
  exit 1
fi
grep -E '^# (pass|fail) |F5 -> ' build/vscode-e2e.log

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing smoke run (log: build/fuzz-smoke.log)"
  if ! bash scripts/fuzz.sh smoke >build/fuzz-smoke.log 2>&1; then
    tail -n 60 build/fuzz-smoke.log
    echo "fuzzing smoke run failed"
    exit 1
  fi
  grep -E '^(== fuzz_|Done|stat::number_of_executed_units)' build/fuzz-smoke.log || true
fi

# One closing line over both CTest runs: each test program counts once, the Wine server
# fixture not at all.
passed=$(cat build/native-ctest.log build/win-ctest.log |
         grep -E 'Test +#[0-9]+: ' | grep -E ' Passed ' | grep -vc 'wine_server_' || true)
# Each adapter test case (mocha) counts once too, and so does each step of the VS Code test.
dap_passed=$(grep -oE '^ +[0-9]+ passing' build/dap-mocha.log | grep -oE '[0-9]+' || echo 0)
e2e_passed=$(grep -oE '^# pass [0-9]+' build/vscode-e2e.log | grep -oE '[0-9]+' || echo 0)
passed=$((passed + dap_passed + e2e_passed))
echo "== all tests passed"
echo "tests: $passed passed, 0 failed"
