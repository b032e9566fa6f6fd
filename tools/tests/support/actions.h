// Actions as a front-end hands them to the host (common/actions_block.h), for the tests of
// the block, of kvorun's decisions and of kvorun with a real block.
#pragma once

#include <stdint.h>

#include <string>

#include "common/actions_block.h"

namespace kvotest {

inline kvotools::Action breakpoint(uint32_t id, int32_t file, int32_t line,
                                   const std::string& condition = "", const std::string& hit = "",
                                   const std::string& log = "") {
    kvotools::Action a;
    a.id = id;
    a.kind = KVO_ACTION_BREAKPOINT;
    a.file = file;
    a.line = line;
    a.condition = condition;
    a.hitCondition = hit;
    a.logMessage = log;
    return a;
}

inline kvotools::Action watch(uint32_t id, const std::string& expression) {
    kvotools::Action a;
    a.id = id;
    a.kind = KVO_ACTION_WATCH;
    a.expression = expression;
    return a;
}

} // namespace kvotest
