#!/usr/bin/env bash
# Fuzzes natively with libFuzzer and the sanitizers, one target per file in tests/fuzz/:
#   encode           the rewriter (fuzz_encode.cpp)
#   encode-survey    the same with file identities, so that the survey runs and its sources
#                    are checked against the rewriting's opens (KVO_FUZZ_ENCODE_MODE=survey)
#   kvorun           kvorun's loader and expression parser (fuzz_kvorun.cpp)
#   kvodbg_commands  kvodbg's command parser and file-list helpers (fuzz_kvodbg_commands.cpp)
#   value_requests   the host's inspection request reader, kvorun's answers, the answer's
#                    bytes both ways, in both versions (fuzz_value_requests.cpp)
#   actions_block    the host's reader of the front-end's actions block, and kvorun's
#                    decisions at each line from what it read (fuzz_actions_block.cpp)
#   dap              the debug adapter's framing and dispatch over a scripted backend (fuzz_dap.cpp)
#   json_text        the JSON written by hand for the Globals list against nlohmann::json's
#                    parser and dump (fuzz_json_text.cpp)
# Each starts from its checked-in seeds in tests/fuzz/corpus/TARGET (encode-survey from the
# encoder's).
#   scripts/fuzz.sh smoke [TARGET...]    a short bounded run of each target (default: all),
#                                        20 s each (CI)
#   scripts/fuzz.sh long [SECS] [libFuzzer options]
#                                        a longer run (default 3600 s) of one target, the
#                                        encoder unless KVO_FUZZ_TARGET names another, that
#                                        keeps what it finds in build/fuzz/corpus-TARGET
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-smoke}
build=${KVO_FUZZ_BUILD:-build/fuzz}
all_targets=(encode encode-survey kvorun kvodbg_commands value_requests actions_block dap json_text)

# A target's program, seeds and mode: TARGET-MODE runs fuzz_TARGET in that mode.
program() { echo "$build/fuzz_${1%%-*}"; }
seeds() { echo "tests/fuzz/corpus/${1%%-*}"; }
mode_of() { [ "$1" = "${1#*-}" ] && echo "" || echo "${1#*-}"; }

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKVO_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
programs=()
for target in "${all_targets[@]}"; do
  [[ " ${programs[*]} " == *" fuzz_${target%%-*} "* ]] || programs+=("fuzz_${target%%-*}")
done
cmake --build "$build" --target "${programs[@]}" >/dev/null

case "$mode" in
  smoke)
    shift || true
    targets=("$@")
    [ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
    # A fresh scratch corpus each time: the run stays bounded and repeatable in length.
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    for target in "${targets[@]}"; do
      echo "== fuzz_$target"
      mkdir -p "$work/$target"
      KVO_FUZZ_ENCODE_MODE=$(mode_of "$target") "$(program "$target")" -max_total_time=20 \
        -timeout=10 -max_len=8192 -seed=1 -print_final_stats=1 -artifact_prefix="$build/" \
        "$work/$target" "$(seeds "$target")"
    done
    ;;
  long)
    secs=${2:-3600}
    shift $(( $# > 1 ? 2 : 1 ))
    target=${KVO_FUZZ_TARGET:-encode}
    corpus="$build/corpus-$target"
    mkdir -p "$corpus"
    KVO_FUZZ_ENCODE_MODE=$(mode_of "$target") "$(program "$target")" -max_total_time="$secs" \
      -timeout=10 -max_len=16384 -artifact_prefix="$build/" "$@" "$corpus" "$(seeds "$target")"
    ;;
  *)
    echo "usage: $0 smoke [TARGET...] | long [SECONDS] [libFuzzer options]" >&2
    exit 2
    ;;
esac
