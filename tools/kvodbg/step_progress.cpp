/*
 * Counts calls and returns between successive stops to decide whether a step goes on: begin sets
 * the start, then arrived follows each single step.
 */
#include "kvodbg/step_progress.h"

namespace kvodbg {

bool StepProgress::begin(StepKind kind, int file, int line) {
    active_ = kind != StepKind::Out || flow_.insideSubroutine(file, line);
    kind_ = kind;
    depth_ = 0;
    file_ = file;
    line_ = line;
    return active_;
}

bool StepProgress::arrived(int file, int line) {
    if (!active_) return true;
    if (flow_.entered(file_, line_, file, line))
        ++depth_;
    else if (flow_.returned(file_, line_, file, line))
        --depth_;
    // Over a gosub, depth_ goes 0, 1, 0 and ends; Out needs -1.
    const bool done = kind_ == StepKind::In || (kind_ == StepKind::Over && depth_ <= 0) ||
                      (kind_ == StepKind::Out && depth_ < 0);
    file_ = file;
    line_ = line;
    active_ = !done;
    return done;
}

} // namespace kvodbg
