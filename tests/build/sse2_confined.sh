#!/usr/bin/env bash
# The library's own code must run on a 32-bit processor without SSE2: only the vector form
# of the breakpoint scan, which is chosen at load when the processor has SSE2, may use the
# xmm registers. Disassembles the library's objects and names every other function that
# does; also fails when the vector scan itself holds no SSE2 any more (it was lost).
#   sse2_confined.sh OBJDUMP ALLOWED_SYMBOL OBJECT_OR_ARCHIVE...
set -euo pipefail
objdump=$1
allowed=$2
shift 2
users=$("$objdump" -d "$@" | awk '/^[0-9a-f]+ <.*>:$/ { fn = substr($2, 2, length($2) - 3) }
                                   /%xmm/ { print fn }' | sort -u)
status=0
if ! grep -qx -- "$allowed" <<<"$users"; then
  echo "the vector scan $allowed holds no SSE2 instruction"
  status=1
fi
others=$(grep -vx -- "$allowed" <<<"$users" || true)
if [ -n "$others" ]; then
  echo "SSE2 instructions outside the vector scan, in:"
  echo "$others"
  status=1
fi
[ $status -eq 0 ] && echo "SSE2 only in $allowed"
exit $status
