// The frames of a stop as both front-ends show them (the adapter's stackTrace, kvodbg's
// backtrace): one for each gosub level the host reports, innermost first, then the main
// level. The top frame stands at the current line; each caller at the gosub that entered
// the level above it. Where the host cut its answer, a last frame stands for the levels
// that did not come, the main level among them.
#pragma once

#include <string>
#include <vector>

#include "kvodbg/values/value_answer.h"

namespace kvodbg {

struct StackFrame {
    std::string label;    // the label its level entered ("*inner"); empty for the main level
    int file = -1;        // where it stands, a line of the source from 0 (-1 -1: the host
    int line = -1;        // does not know where its gosub is)
    bool missing = false; // stands for the levels a cut answer lacks: label says what came
};

// From the host's levels (positions as lines of the source) and the current line; where the
// host could not tell its levels, the one frame of the current line; where it cut them, the
// levels that came and a missing frame.
std::vector<StackFrame> stackFrames(const InspectResult<std::vector<GosubLevel>>& levels, int file,
                                    int line);

} // namespace kvodbg
