// What the front-end learns from polling the plug-in: GetCurrentLine's status, read about
// every few milliseconds, turned into the few events a user is told about. Both front-ends
// (the command line and the debug adapter) take their stops, exceptions and ends from here,
// so they agree on what counts as a new stop.
#pragma once

#include "kvodebug.h"

namespace kvodbg {

enum class Phase { NotStarted, Running, Paused, Faulted, Ended };

enum class SessionEventKind {
    None,
    Stopped,   // the script paused at file:line (a breakpoint, a step or a pause request)
    Exception, // the host raised an exception; file:line is the last reported line
    Ended,     // the host closed its side of the channel
    HostLost   // the host's process ended without closing the channel (after an exception, too)
};

struct SessionEvent {
    SessionEventKind kind = SessionEventKind::None;
    int file = -1; // the position of the last reported line (indexes from 0), -1 before any
    int line = -1;
};

// The phase of a session and its changes. It sees only statuses; the caller says when the
// host was started, when it resumed it, and whether the host's process is gone.
class StopTracker {
  public:
    Phase phase() const { return phase_; }
    const KvoLineStatus& last() const { return last_; }

    void started() { phase_ = Phase::Running; }
    // After ResumeApp or StepInApp succeeded: the state reads "running" until the next stop,
    // so every later "paused" is a new stop.
    void resumed() {
        if (phase_ == Phase::Paused) phase_ = Phase::Running;
    }

    // The session was finished (the host ended by the front-end): nothing runs any more.
    void finished() {
        if (phase_ != Phase::NotStarted) phase_ = Phase::Ended;
    }

    // One status read; hostGone is true when the host's process was found gone and this
    // status was read after that (a host may close its side just before it ends).
    SessionEvent observe(const KvoLineStatus& status, bool hostGone);

  private:
    Phase phase_ = Phase::NotStarted;
    KvoLineStatus last_{-1, -1, -1};
};

} // namespace kvodbg
