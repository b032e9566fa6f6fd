// How a step over (next) or out of (stepOut) a subroutine is followed: the plug-in steps one
// reported line at a time and knows nothing of subroutines, so the adapter counts the calls
// and returns it sees on the way, from the script's text (script_lines.h).
#pragma once

#include "kvodbg/script_lines.h"

namespace kvodbg {

enum class StepKind { In, Over, Out };

class Stepper {
  public:
    explicit Stepper(const ScriptFlow& flow) : flow_(flow) {}

    // A step begins at file:line, at the level it stands on.
    void begin(int file, int line);
    // The host stopped at file:line on the step's way: whether a step of this kind ends
    // here. In ends at once; Over once the level it began on is back; Out one level up.
    bool arrived(StepKind kind, int file, int line);

  private:
    const ScriptFlow& flow_;
    int depth_ = 0;             // subroutine levels entered since the step began
    int file_ = -1, line_ = -1; // where the last single step started
};

} // namespace kvodbg
