// The divide instruction is issued through inline assembly: written in C++, a division by
// zero is undefined behaviour, and the compiler may fold it away or move it.
#include "machine_divide.h"

namespace kvorun {
namespace {

struct DivideResult {
    int32_t quotient;
    int32_t remainder;
};

__attribute__((noinline)) DivideResult divide(int32_t a, int32_t b) {
    DivideResult result;
#if defined(__i386__) || defined(__x86_64__)
    // cltd sign-extends eax into edx; the early clobber keeps b out of edx.
    __asm__ volatile("cltd\n\tidivl %3"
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

} // namespace kvorun
