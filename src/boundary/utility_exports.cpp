#include <windows.h>

#include "kvodebug.h"

extern "C" int32_t KVO_CALL KVODebugGetVer(int32_t, int32_t, int32_t, int32_t) {
    return KVO_VERSION;
}

// The platform's answer is stored as it comes, also for an index it does not know.
extern "C" int32_t KVO_CALL GetSystemColor(int32_t* colour, int32_t index, int32_t, int32_t) {
    *colour = static_cast<int32_t>(GetSysColor(index));
    return KVO_OK;
}
