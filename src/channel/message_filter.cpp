#include "channel/message_filter.h"

namespace kvo {

namespace {

constexpr uint32_t kFirstKeyCode = 0x100; // WM_KEYDOWN
constexpr uint32_t kLastKeyCode = 0x108;  // WM_UNICHAR (0x109) lies outside
constexpr uint32_t kMouseActivate = 0x21;

// The button messages of the client area (0x201..0x209) and of the non-client area
// (0xA1..0xA9); the move and wheel codes beside them are not clicks.
bool isClick(uint32_t code) {
    return (code >= 0x201 && code <= 0x209) || (code >= 0xA1 && code <= 0xA9) ||
           code == kMouseActivate;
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
