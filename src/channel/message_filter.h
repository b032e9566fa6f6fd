// Which messages the pause loop lets through while the script's thread is held: keyboard
// input never, mouse clicks only for the debug window, its direct children and the pop-ups
// it owns, everything else always. Window handles are plain values here, the null handle
// included, so the decision runs on any window tree.
#pragma once

#include <stdint.h>

namespace kvo {

using WindowValue = uintptr_t;
// The parent of a child window or the owner of a pop-up; 0 for any other window and for 0.
using ParentOfFn = WindowValue (*)(WindowValue window, void* context);

// parentOf is asked only when the answer matters, at most once per message.
bool messagePasses(uint32_t code, WindowValue window, WindowValue debugWindow, ParentOfFn parentOf,
                   void* context);

} // namespace kvo
