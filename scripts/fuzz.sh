#!/usr/bin/env bash
# Fuzzes the rewriter (tests/fuzz/fuzz_encode.cpp) natively with libFuzzer and the
# sanitizers.
#   scripts/fuzz.sh smoke         a short bounded run from the checked-in seeds (CI)
#   scripts/fuzz.sh long [SECS]   a longer run (default 3600 s) that keeps what it finds
#                                 in build/fuzz/corpus-encode; extra arguments go to libFuzzer
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-smoke}
build=${KVO_FUZZ_BUILD:-build/fuzz}
seeds=tests/fuzz/corpus/encode

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKVO_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target fuzz_encode >/dev/null

case "$mode" in
  smoke)
    # A fresh scratch corpus each time: the run stays bounded and repeatable in length.
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    "$build/fuzz_encode" -max_total_time=20 -timeout=10 -max_len=8192 -seed=1 \
      -print_final_stats=1 -artifact_prefix="$build/" "$work" "$seeds"
    ;;
  long)
    secs=${2:-3600}
    shift $(( $# > 1 ? 2 : 1 ))
    corpus="$build/corpus-encode"
    mkdir -p "$corpus"
    "$build/fuzz_encode" -max_total_time="$secs" -timeout=10 -max_len=16384 \
      -artifact_prefix="$build/" "$@" "$corpus" "$seeds"
    ;;
  *)
    echo "usage: $0 smoke | long [SECONDS] [libFuzzer options]" >&2
    exit 2
    ;;
esac
