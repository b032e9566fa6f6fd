/*
 * Decides at each single-step stop whether the whole step is over, by comparing gosub levels with
 * those recorded at its start.
 */
#include "kvodbg/session/stepping.h"

namespace kvodbg {

void Stepper::begin(int file, int line, int depth, int levelsUp) {
    textDepth_ = 0;
    file_ = startFile_ = file;
    line_ = startLine_ = line;
    startDepth_ = depth;
    levelsUp_ = levelsUp;
    targetFile_ = targetLine_ = -1;
}

bool Stepper::arrived(StepKind kind, int file, int line, int depth) {
    // The text is followed in any case, for a stop at which the host cannot tell.
    if (flow_.entered(file_, line_, file, line))
        ++textDepth_;
    else if (flow_.returned(file_, line_, file, line))
        --textDepth_;
    // Moved on even for idle lines, since the next call or return is judged from this stop.
    file_ = file;
    line_ = line;
    if (flow_.at(file, line).idle) return false;
    const int levels = startDepth_ >= 0 && depth >= 0 ? depth - startDepth_ : textDepth_;
    switch (kind) {
    case StepKind::In:
        return true;
    case StepKind::Over:
        return levels <= 0;
    case StepKind::Out:
        // Begun at depth 3 with levelsUp_ 1, it ends at depth 1: -2 < -1.
        return levels < -levelsUp_;
    case StepKind::Until:
        // A deeper level runs on, even across the target line.
        if (levels != 0) return levels < 0;
        if (targetLine_ >= 0) return file == targetFile_ && line == targetLine_;
        return file != startFile_ || line > startLine_;
    }
    return true;
}

} // namespace kvodbg
