#include "kvodbg/session/session_events.h"

namespace kvodbg {

SessionEvent StopTracker::observe(const KvoLineStatus& status, bool hostGone) {
    last_ = status;
    SessionEvent event;
    event.file = status.file;
    event.line = status.line;
    if (phase_ == Phase::NotStarted || phase_ == Phase::Ended) return event;
    // An exception comes first even when the process it ended is already gone (the next
    // poll tells that); after it the status stays 3 for good, so only the process tells
    // the end.
    if (status.state == KVO_STATE_EXCEPTION && phase_ != Phase::Faulted) {
        phase_ = Phase::Faulted;
        event.kind = SessionEventKind::Exception;
    } else if (hostGone && status.state != KVO_STATE_CLOSED) {
        phase_ = Phase::Ended;
        event.kind = SessionEventKind::HostLost;
    } else if (status.state == KVO_STATE_CLOSED) {
        phase_ = Phase::Ended;
        event.kind = SessionEventKind::Ended;
    } else if (status.state == KVO_STATE_PAUSED && phase_ == Phase::Running) {
        // Only a new pause can show here: ResumeApp and StepInApp set the state to running
        // before they return.
        phase_ = Phase::Paused;
        event.kind = SessionEventKind::Stopped;
    }
    return event;
}

} // namespace kvodbg
