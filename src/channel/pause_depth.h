// How many pauses run one inside another on the script's thread. A window procedure that
// the pause loop dispatches (a host's timer handler) may report lines that pause again, one
// level deeper at every tick; without a bound a user who sits at such a breakpoint would
// exhaust the thread's stack. Beyond the bound a line is still reported, but does not pause.
#pragma once

#include "kvodebug.h"

namespace kvo {

constexpr int kPauseDepthMax = KVO_PAUSE_DEPTH_MAX;

inline int pauseDepth; // zero at load; only the script's thread pauses

// One level for as long as a pause runs, whichever way it ends.
class PauseLevel {
  public:
    PauseLevel() { ++pauseDepth; }
    ~PauseLevel() { --pauseDepth; }
    PauseLevel(const PauseLevel&) = delete;
    PauseLevel& operator=(const PauseLevel&) = delete;

    static bool roomForOneMore() { return pauseDepth < kPauseDepthMax; }
};

} // namespace kvo
