#include "launcher/event_decision.h"

namespace kvo {

EventDecision decideEvent(bool ownProcess, uint32_t eventCode, uint32_t exceptionCode) {
    const bool exception = eventCode == kExceptionDebugEvent;
    // Breakpoints (the loader's start-up breakpoint among them) are the platform's business,
    // not the debuggee's failure: continued as handled and never recorded.
    if (exception && exceptionCode == kExceptionBreakpoint) return {false, kContinueHandled, false};
    if (ownProcess) {
        // Every other exception of the debuggee is recorded and handed back to it, so its own
        // handlers run and an unhandled one ends it.
        if (exception) return {true, kContinueNotHandled, false};
        return {false, kContinueHandled, eventCode == kExitProcessDebugEvent};
    }
    // A process the debuggee started: never recorded, its exit does not end the loop. Its
    // exceptions go back to it unhandled; continuing them as handled would re-run a
    // faulting instruction for ever.
    if (exception) return {false, kContinueNotHandled, false};
    return {false, kContinueHandled, false};
}

} // namespace kvo
