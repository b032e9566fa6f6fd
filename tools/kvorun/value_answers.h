// kvorun's answers to a front-end's inspection requests (include/kvodebug_values.h), read
// from the script's state at the line where it is paused: its variables and each open
// repeat's cnt, an expression of its own language evaluated there, a variable set for the
// next line, its gosub levels, why it stopped there, and whether an expression parses. Each
// request is answered in its own version (a version-1 request the version-1 way).
// Platform-free; the window that takes the request and the buffer the answer goes to are
// kvorun_main's (common/win32/value_window.h).
#pragma once

#include <stdint.h>

#include "common/value_request_format.h"
#include "kvorun/line_actions.h"
#include "kvorun/script_runner.h"

namespace kvorun {

using kvotools::InspectReply;

// The answer to a request that readRequest found sound. paused is the script's state while
// its thread is held in the pause loop, and null at any other time (KVO_INSPECT_NOT_PAUSED);
// reason is why that pause was made (STOP_REASON). Evaluating never faults: a division by
// zero is an error here, not the script's exception.
InspectReply answerInspection(const kvotools::InspectRequest& request, ScriptState* paused,
                              const StopReason& reason = StopReason());

} // namespace kvorun
