// How a step over (next) or out of (stepOut) a subroutine is followed: the plug-in steps one
// reported line at a time and knows nothing of subroutines. A host that inspects tells its
// gosub levels at every stop, and the step follows them; for any other host the adapter
// counts the calls and returns it sees on the way, from the script's text (script_lines.h).
#pragma once

#include "kvodbg/session/script_lines.h"

namespace kvodbg {

enum class StepKind { In, Over, Out };

class Stepper {
  public:
    explicit Stepper(const ScriptFlow& flow) : flow_(flow) {}

    // A step begins at file:line, `depth` gosub levels deep as the host tells it (-1: it
    // cannot tell).
    void begin(int file, int line, int depth = -1);
    // The host stopped at file:line on the step's way, `depth` levels deep (-1: unknown):
    // whether a step of this kind ends here. In ends at once; Over once the level it began
    // on is back; Out one level up. The host's levels decide when both ends know them; the
    // script's text otherwise.
    bool arrived(StepKind kind, int file, int line, int depth = -1);
    // Whether the step follows the host's levels (it began knowing them).
    bool followsHost() const { return startDepth_ >= 0; }

  private:
    const ScriptFlow& flow_;
    int textDepth_ = 0;         // subroutine levels entered since the step began, by the text
    int file_ = -1, line_ = -1; // where the last single step started
    int startDepth_ = -1;       // the host's levels where the step began
};

} // namespace kvodbg
