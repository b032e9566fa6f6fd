// How a step is followed: the plug-in steps one reported line at a time and knows nothing of
// subroutines. A host that inspects tells its gosub levels at every stop, and a step over
// (next) or out of (stepOut, finish) a subroutine follows them; for any other host the
// follower counts the calls and returns it sees on the way, from the script's text
// (script_lines.h). A line that does nothing (a label alone, a comment, a blank line) is no
// place for a step to end, though the host reports it: a step into a subroutine lands on
// its first statement, past its label's line.
#pragma once

#include "kvodbg/session/script_lines.h"

namespace kvodbg {

// In: one line. Over: over a gosub. Out: out of the subroutine. Until: over, and on past a
// jump back (a loop's end) to a line after the one it began on, or to a target line.
enum class StepKind { In, Over, Out, Until };

class Stepper {
  public:
    explicit Stepper(const ScriptFlow& flow) : flow_(flow) {}

    // A step begins at file:line, `depth` gosub levels deep as the host tells it (-1: it
    // cannot tell). An Out step ends once `levelsUp` + 1 levels have returned (a level
    // above the current one is the user's).
    void begin(int file, int line, int depth = -1, int levelsUp = 0);
    // For an Until step begun just before: it ends at file:line on its own level (or once
    // that level returns) instead of at the first line past where it began.
    void target(int file, int line) {
        targetFile_ = file;
        targetLine_ = line;
    }
    // The host stopped at file:line on the step's way, `depth` levels deep (-1: unknown):
    // whether a step of this kind ends here. In ends at once; Over once the level it began
    // on is back; Out one level up; Until as said above. The host's levels decide when both
    // ends know them; the script's text otherwise.
    bool arrived(StepKind kind, int file, int line, int depth = -1);
    // Whether the step follows the host's levels (it began knowing them).
    bool followsHost() const { return startDepth_ >= 0; }

  private:
    const ScriptFlow& flow_;
    int textDepth_ = 0;         // subroutine levels entered since the step began, by the text
    int file_ = -1, line_ = -1; // where the last single step started
    int startFile_ = -1, startLine_ = -1;
    int startDepth_ = -1; // the host's levels where the step began
    int levelsUp_ = 0;
    int targetFile_ = -1, targetLine_ = -1;
};

} // namespace kvodbg
