/*
 * Builds call frames by a shift: each gosub level gives its label, while its position is carried
 * on to the next frame out.
 */
#include "kvodbg/values/stack_frames.h"

namespace kvodbg {

std::vector<StackFrame> stackFrames(const InspectResult<std::vector<GosubLevel>>& levels, int file,
                                    int line) {
    std::vector<StackFrame> frames;
    const bool cut = levels.outcome == InspectOutcome::Cut;
    if (levels.ok() || cut) {
        for (const GosubLevel& level : levels.value) {
            frames.push_back({level.label, file, line});
            file = level.file;
            line = level.line;
        }
    }
    if (cut)
        frames.push_back({"more levels, not shown: " + levels.message, -1, -1, true});
    else
        frames.push_back({std::string(), file, line});
    return frames;
}

} // namespace kvodbg
