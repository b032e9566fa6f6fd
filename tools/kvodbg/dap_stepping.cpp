/*
 * Follows a step by adding up calls and returns between successive stops: begin sets level 0, and
 * arrived must then see the stops in order, since it compares each with the one before.
 */
#include "kvodbg/dap_stepping.h"

namespace kvodbg {

void Stepper::begin(int file, int line) {
    depth_ = 0;
    file_ = file;
    line_ = line;
}

bool Stepper::arrived(StepKind kind, int file, int line) {
    if (flow_.entered(file_, line_, file, line))
        ++depth_;
    else if (flow_.returned(file_, line_, file, line))
        --depth_;
    file_ = file;
    line_ = line;
    switch (kind) {
    case StepKind::In:
        return true;
    case StepKind::Over:
        // A call makes depth_ 1 and its return 0 again; returning from the starting level gives
        // -1, which ends Over as well as Out.
        return depth_ <= 0;
    case StepKind::Out:
        return depth_ < 0;
    }
    return true;
}

} // namespace kvodbg
