#include "kvodbg/session/stepping.h"

namespace kvodbg {

void Stepper::begin(int file, int line, int depth) {
    textDepth_ = 0;
    file_ = file;
    line_ = line;
    startDepth_ = depth;
}

bool Stepper::arrived(StepKind kind, int file, int line, int depth) {
    // The text is followed in any case, for a stop at which the host cannot tell.
    if (flow_.entered(file_, line_, file, line))
        ++textDepth_;
    else if (flow_.returned(file_, line_, file, line))
        --textDepth_;
    file_ = file;
    line_ = line;
    const int levels = startDepth_ >= 0 && depth >= 0 ? depth - startDepth_ : textDepth_;
    switch (kind) {
    case StepKind::In:
        return true;
    case StepKind::Over:
        return levels <= 0;
    case StepKind::Out:
        return levels < 0;
    }
    return true;
}

} // namespace kvodbg
