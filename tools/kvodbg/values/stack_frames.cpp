#include "kvodbg/values/stack_frames.h"

namespace kvodbg {

std::vector<StackFrame> stackFrames(const InspectResult<std::vector<GosubLevel>>& levels, int file,
                                    int line) {
    std::vector<StackFrame> frames;
    if (levels.ok()) {
        for (const GosubLevel& level : levels.value) {
            frames.push_back({level.label, file, line});
            file = level.file;
            line = level.line;
        }
    }
    frames.push_back({std::string(), file, line});
    return frames;
}

} // namespace kvodbg
