#include "channel/message_filter.h"

namespace kvo {

namespace {

// The button messages of the client and the non-client area; the move and wheel codes
// beside them are not clicks.
bool isClick(uint32_t code) {
    return (code >= kFirstClientClick && code <= kLastClientClick) ||
           (code >= kFirstNonClientClick && code <= kLastNonClientClick) || code == kMouseActivate;
}

} // namespace

bool messagePasses(uint32_t code, WindowValue window, WindowValue debugWindow, ParentOfFn parentOf,
                   void* context) {
    if (code >= kFirstKeyCode && code <= kLastKeyCode) return false;
    if (window == debugWindow) return true;
    if (parentOf(window, context) == debugWindow) return true;
    return !isClick(code);
}

} // namespace kvo
