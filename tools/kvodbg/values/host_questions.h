// What a front-end asks the paused host about its script (include/kvodebug_values.h), as a
// small interface: both front-ends keep one stop's answers over it (host_values.h). The
// session core answers it for the command line (session/win32/debug_session.h: text in the system's
// ANSI code page), the adapter's backend for the adapter (dap/backend.h: text in UTF-8).
// Either way positions are lines of the source from 0 (-1 -1 where the host does not know
// them), whatever line indexes the host reports. Each answers an outcome, and on failure
// words a user can read; none of them changes the session.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "kvodbg/values/value_answer.h"

namespace kvodbg {

class HostQuestions {
  public:
    virtual ~HostQuestions() = default;

    // Asks nothing: Ok with the version of the convention both speak when the host has a
    // window that answers, NoHost (with why) when it has none.
    virtual InspectResult<uint32_t> probeInspection() = 0;
    virtual InspectResult<std::vector<HostVariable>> variables() = 0;
    virtual InspectResult<std::vector<LoopCounter>> loops() = 0;     // outermost first
    virtual InspectResult<std::vector<GosubLevel>> gosubStack() = 0; // innermost first
    virtual InspectResult<InspectValue> evaluate(const std::string& expression) = 0;
    // The variable's (or, version 2, one element's: "a(3)") new value: the next line of the
    // script sees it.
    virtual InspectResult<InspectValue> assign(const std::string& name,
                                               const std::string& expression) = 0;
    // Version 2 (a host of version 1 answers UnknownRequest, with why): a page of an array's
    // elements, first index fastest; why the host stopped (asked also at an exception, where
    // a host that holds its faulting line answers "exception"; a script error's message
    // without the file and line it names, which are the stop's); whether an expression parses.
    virtual InspectResult<std::vector<ArrayElement>> elements(const std::string& expression,
                                                              uint32_t start, uint32_t count) = 0;
    virtual InspectResult<StopReason> stopReason() = 0;
    virtual InspectResult<bool> check(const std::string& expression) = 0;
};

} // namespace kvodbg
