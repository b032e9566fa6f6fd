#!/usr/bin/env bash
# Every name that carries the version comes from the header's two version numbers: with
# them changed, the mutex, mapping and both event prefixes (and KVO_VERSION) must follow.
# Builds a copy of the header with another version and prints its names.
#   version_names.sh CC HEADER
set -euo pipefail
cc=$1
header=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e 's/^#define KVO_VERSION_MAJOR .*/#define KVO_VERSION_MAJOR 7/' \
    -e 's/^#define KVO_VERSION_MINOR .*/#define KVO_VERSION_MINOR 05/' "$header" >"$work/kvodebug.h"
grep -q '^#define KVO_VERSION_MINOR 05$' "$work/kvodebug.h" || {
  echo "the header's version lines were not found"
  exit 1
}
cat >"$work/names.c" <<'C'
#include <stdio.h>
#include "kvodebug.h"
int main(void) {
    printf("%s\n%s\n%s\n%s\n%d\n", KVO_MUTEX_NAME_PREFIX, KVO_MAPPING_NAME_PREFIX,
           KVO_RESUME_EVENT_NAME_PREFIX, KVO_PAUSED_EVENT_NAME_PREFIX, KVO_VERSION);
    return 0;
}
C
"$cc" -I"$work" "$work/names.c" -o "$work/names"
expected='kvodebug_ovx_v7.05_<MUTEX>-
kvodebug_ovx_v7.05_<SHMEM>-
kvodebug_ovx_v7.05_<RESUME>-
kvodebug_ovx_v7.05_<PAUSED>-
-705'
actual=$("$work/names")
if [ "$actual" != "$expected" ]; then
  echo "with the version set to 7.05 the header gives:"
  echo "$actual"
  echo "expected:"
  echo "$expected"
  exit 1
fi
echo "every versioned name follows the header's version"
