// The divide instruction is issued through inline assembly: written in C++, a division by
// zero is undefined behaviour, and the compiler may fold it away or move it.
#include "machine_divide.h"

namespace kvorun {
namespace {

struct DivideResult {
    int32_t quotient;
    int32_t remainder;
};

#if defined(__i386__) || defined(__x86_64__)
#define KVORUN_DIVISION_LABEL 1
// The address of the divide instruction, by the label the assembly below puts on it.
extern "C" const char kvorunDivision[] __asm__("kvorun_division");
#endif

// Emitted once (never inlined or cloned): the label names one instruction.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noinline, noclone))
#endif
DivideResult
divide(int32_t a, int32_t b) {
    DivideResult result;
#if KVORUN_DIVISION_LABEL
    // cltd sign-extends eax into edx; the early clobber keeps b out of edx.
    __asm__ volatile("cltd\n"
                     ".globl kvorun_division\n"
                     "kvorun_division:\n\t"
                     "idivl %3"
                     : "=a"(result.quotient), "=&d"(result.remainder)
                     : "0"(a), "r"(b)
                     : "cc");
#else
    volatile int32_t divisor = b;
    result.quotient = a / divisor;
    result.remainder = a % divisor;
#endif
    return result;
}

} // namespace

int32_t machineDivide(int32_t a, int32_t b) {
    return divide(a, b).quotient;
}
int32_t machineRemainder(int32_t a, int32_t b) {
    return divide(a, b).remainder;
}

bool isMachineDivision(const void* instruction) {
#if KVORUN_DIVISION_LABEL
    return instruction == static_cast<const void*>(kvorunDivision);
#else
    (void)instruction;
    return false;
#endif
}

} // namespace kvorun
