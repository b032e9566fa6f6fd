#!/usr/bin/env bash
# The SSE2 confinement of sse2_confined.sh must hold however the library is built, not only
# in the build at hand: compiles the source of the vector scan once with each build type's
# flags (no build type at all, as the README's build by hand does, Debug, Release, ...) and
# checks each object.
#   sse2_every_build_type.sh CXX OBJDUMP ALLOWED_SYMBOL SOURCE "COMMON FLAGS" -- FLAGS...
# Each FLAGS argument is one build type's flags; "none" stands for no build type (no flags).
set -euo pipefail
cxx=$1
objdump=$2
allowed=$3
source=$4
read -r -a common <<<"$5"
shift 5
[ "${1:-}" = "--" ] || { echo "usage: $0 CXX OBJDUMP SYMBOL SOURCE FLAGS -- FLAGS..."; exit 2; }
shift
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
n=0
for flags in "$@"; do
  n=$((n + 1))
  [ "$flags" = none ] && flags=""
  read -r -a typeFlags <<<"$flags"
  object="$work/scan$n.o"
  "$cxx" "${common[@]}" ${typeFlags[@]+"${typeFlags[@]}"} -c "$source" -o "$object"
  echo "== flags: ${flags:-(no build type)}"
  bash "$here/sse2_confined.sh" "$objdump" "$allowed" "$object" || status=1
done
exit $status
