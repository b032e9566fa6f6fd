// KVO_ASSERT: an invariant the library relies on that no caller can break from outside (a
// slot index the export has already checked, a view that is mapped while the channel is
// open). The native sanitizer build checks it and stops at once with the broken condition;
// in the DLL the condition is not even evaluated, so the check costs nothing there.
#pragma once

#if defined(KVO_CHECK_INVARIANTS)

#include <stdio.h>
#include <stdlib.h>

namespace kvo {

[[noreturn]] inline void invariantBroken(const char* condition, const char* file, int line) {
    fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    abort();
}

} // namespace kvo

#define KVO_ASSERT(condition)                                                                      \
    ((condition) ? static_cast<void>(0) : ::kvo::invariantBroken(#condition, __FILE__, __LINE__))

#else

// Still compiled, never run: a check that stops compiling is noticed in every build.
#define KVO_ASSERT(condition) static_cast<void>(sizeof(!(condition)))

#endif
