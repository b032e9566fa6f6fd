// What the launcher does with one debug event: whether it records the event in the block,
// the status it continues the event with, and whether the event loop ends afterwards. The
// answer depends on three things only: whether the event comes from the debuggee's own
// process, the event code, and (for exception events) the exception code.
#pragma once

#include <stdint.h>

namespace kvo {

constexpr uint32_t kExceptionDebugEvent = 1;   // EXCEPTION_DEBUG_EVENT
constexpr uint32_t kExitProcessDebugEvent = 5; // EXIT_PROCESS_DEBUG_EVENT
constexpr uint32_t kExceptionBreakpoint = 0x80000003u;
constexpr uint32_t kContinueHandled = 0x00010002u;    // DBG_CONTINUE
constexpr uint32_t kContinueNotHandled = 0x80010001u; // DBG_EXCEPTION_NOT_HANDLED

struct EventDecision {
    bool record;             // copy the event into the block before continuing it
    uint32_t continueStatus; // kContinueHandled or kContinueNotHandled
    bool endLoop;            // the loop ends once the event has been continued
};

// exceptionCode is looked at only for exception events.
EventDecision decideEvent(bool ownProcess, uint32_t eventCode, uint32_t exceptionCode);

} // namespace kvo
