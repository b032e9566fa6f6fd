// Integer division as the processor does it. A zero divisor is not checked: the divide
// instruction runs anyway, so the platform raises its divide-by-zero exception (on Windows
// EXCEPTION_INT_DIVIDE_BY_ZERO, on Linux SIGFPE) exactly where a script divides by zero.
#pragma once

#include <stdint.h>

namespace kvorun {

// The quotient of a / b, truncated toward zero.
int32_t machineDivide(int32_t a, int32_t b);
// The remainder of a / b, with the sign of a.
int32_t machineRemainder(int32_t a, int32_t b);

// Whether a fault at this instruction is the division of machineDivide and machineRemainder
// (the one instruction the script's work faults at by design); false where the processor is
// not one whose instruction this build names.
bool isMachineDivision(const void* instruction);

} // namespace kvorun
