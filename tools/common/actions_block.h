// The actions block of the values convention (include/kvodebug_values.h, version 2): what a
// front-end hands its host to decide at each line (breakpoints with a condition, a hit
// condition or a log message; watches) and the flags that go with them. Platform-free: the
// named mapping it lies in, and the generation's writes around a change, belong to the
// callers (kvodbg/win32/host_actions.h on the front-end's side).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "kvodebug_values.h"

namespace kvotools {

// One action as the front-end means it; file and line as Debug reports them (line indexes),
// -1 -1 for a watch.
struct Action {
    uint32_t id = 0;
    uint32_t kind = KVO_ACTION_BREAKPOINT;
    int32_t file = -1;
    int32_t line = -1;
    std::string condition;
    std::string hitCondition;
    std::string logMessage;
    std::string expression;
};

// The block's bytes as a front-end writes them: the header (its generation 0, for the
// writer to set), the records, then their texts. False, with why, when it would not keep the
// convention's limits (records, one text's size, the whole block's).
bool layoutActions(uint32_t flags, const std::vector<Action>& actions, std::string& block,
                   std::string& why);

// Where a header's generation lies in the block: a writer leaves it out of its copy.
constexpr size_t kActionsGenerationOffset = 12;

} // namespace kvotools
