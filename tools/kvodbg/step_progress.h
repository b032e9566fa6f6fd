// How a step over a gosub (next) or out of a subroutine (finish, stepOut) goes on by single
// steps: the plug-in knows nothing of subroutines, so the front-end steps line by line and
// counts the calls and returns it sees in the script's text (script_lines.h). Both
// front-ends follow this one rule; lines are the copy's lines, counted from 0.
#pragma once

#include "kvodbg/script_lines.h"

namespace kvodbg {

enum class StepKind {
    In,   // to the next reported line
    Over, // as In, but a gosub's subroutine runs until it returns
    Out   // until the current subroutine returns, stopping at the line after that
};

class StepProgress {
  public:
    explicit StepProgress(const ScriptFlow& flow) : flow_(flow) {}

    // A step of that kind from file:line begins. False for Out outside a subroutine: that
    // runs on as continue does, and no step is active.
    bool begin(StepKind kind, int file, int line);
    // The script stopped at file:line after one single step of an active step: true when
    // the step is done there (and no step is active any more); false when it must take
    // another single step from there.
    bool arrived(int file, int line);
    bool active() const { return active_; }
    // A breakpoint, a pause or the end came first.
    void cancel() { active_ = false; }

  private:
    const ScriptFlow& flow_;
    bool active_ = false;
    StepKind kind_ = StepKind::In;
    int depth_ = 0;             // subroutine levels entered since the step began
    int file_ = -1, line_ = -1; // where the last single step started
};

} // namespace kvodbg
