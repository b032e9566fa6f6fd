#include <windows.h>

#include "kvodebug.h"

// The constant is the version read as one number: major * 100 + minor, negated. A minor of
// two digits keeps the two parts apart.
static_assert(KVO_VERSION_MINOR >= 0 && KVO_VERSION_MINOR < 100, "the minor has two digits");
static_assert(KVO_VERSION == -(KVO_VERSION_MAJOR * 100 + KVO_VERSION_MINOR), "version constant");

extern "C" int32_t KVO_CALL KVODebugGetVer(int32_t, int32_t, int32_t, int32_t) {
    return KVO_VERSION;
}

// The platform's answer is stored as it comes, also for an index it does not know.
extern "C" int32_t KVO_CALL GetSystemColor(int32_t* colour, int32_t index, int32_t, int32_t) {
    *colour = static_cast<int32_t>(GetSysColor(index));
    return KVO_OK;
}
