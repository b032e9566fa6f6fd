// Which messages the pause loop lets through while the script's thread is held: keyboard
// input never, mouse clicks only for the debug window, its direct children and the pop-ups
// it owns, everything else always. Window handles are plain values here, the null handle
// included, so the decision runs on any window tree.
#pragma once

#include <stdint.h>

namespace kvo {

// The message codes the decision looks at, written out so that it needs no platform header;
// the Win32 layer checks each against the platform's own (message_codes_check.cpp).
constexpr uint32_t kFirstKeyCode = 0x100;       // WM_KEYDOWN
constexpr uint32_t kLastKeyCode = 0x108;        // the one before WM_UNICHAR, which passes
constexpr uint32_t kFirstClientClick = 0x201;   // WM_LBUTTONDOWN
constexpr uint32_t kLastClientClick = 0x209;    // WM_MBUTTONDBLCLK; the wheel after it passes
constexpr uint32_t kFirstNonClientClick = 0xA1; // WM_NCLBUTTONDOWN
constexpr uint32_t kLastNonClientClick = 0xA9;  // WM_NCMBUTTONDBLCLK
constexpr uint32_t kMouseActivate = 0x21;       // WM_MOUSEACTIVATE

using WindowValue = uintptr_t;
// The parent of a child window or the owner of a pop-up; 0 for any other window and for 0.
using ParentOfFn = WindowValue (*)(WindowValue window, void* context);

// parentOf is asked only when the answer matters, at most once per message.
bool messagePasses(uint32_t code, WindowValue window, WindowValue debugWindow, ParentOfFn parentOf,
                   void* context);

} // namespace kvo
