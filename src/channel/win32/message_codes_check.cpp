// The pause loop's message filter decides on message codes that it writes out itself; each
// must be the platform's.
#include <windows.h>

#include "channel/message_filter.h"

namespace kvo {

static_assert(kFirstKeyCode == WM_KEYDOWN, "first keyboard message");
static_assert(kLastKeyCode + 1 == WM_UNICHAR, "last keyboard message that is dropped");
static_assert(kFirstClientClick == WM_LBUTTONDOWN, "first client-area button message");
static_assert(kLastClientClick == WM_MBUTTONDBLCLK, "last client-area button message");
static_assert(kLastClientClick + 1 == WM_MOUSEWHEEL, "the wheel is not a click");
static_assert(kFirstNonClientClick == WM_NCLBUTTONDOWN, "first non-client button message");
static_assert(kLastNonClientClick == WM_NCMBUTTONDBLCLK, "last non-client button message");
static_assert(kMouseActivate == WM_MOUSEACTIVATE, "mouse activation");

} // namespace kvo
