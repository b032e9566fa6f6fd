// The session core's reading of polled statuses: which reads are new stops, exceptions and
// ends, whatever the timing of the polls.
#include <gtest/gtest.h>

#include "kvodbg/session/session_events.h"

using namespace kvodbg;

namespace {

KvoLineStatus status(int state, int file = 0, int line = 0) {
    return KvoLineStatus{state, file, line};
}

TEST(StopTracker, NothingIsReportedBeforeTheStart) {
    StopTracker t;
    EXPECT_EQ(t.observe(status(KVO_STATE_PAUSED), false).kind, SessionEventKind::None);
    EXPECT_EQ(t.phase(), Phase::NotStarted);
}

TEST(StopTracker, APauseIsOneStopUntilTheScriptIsResumed) {
    StopTracker t;
    t.started();
    EXPECT_EQ(t.observe(status(KVO_STATE_RUNNING), false).kind, SessionEventKind::None);
    const SessionEvent stop = t.observe(status(KVO_STATE_PAUSED, 1, 4), false);
    EXPECT_EQ(stop.kind, SessionEventKind::Stopped);
    EXPECT_EQ(stop.file, 1);
    EXPECT_EQ(stop.line, 4);
    // Polled again while still held: no second stop.
    EXPECT_EQ(t.observe(status(KVO_STATE_PAUSED, 1, 4), false).kind, SessionEventKind::None);
    // After a resume the state reads running at once, so the next pause, even at the same
    // place and before any running status was seen, is a new stop.
    t.resumed();
    EXPECT_EQ(t.observe(status(KVO_STATE_PAUSED, 1, 4), false).kind, SessionEventKind::Stopped);
}

TEST(StopTracker, AnExceptionIsReportedOnceAndTheHostsDeathEndsIt) {
    StopTracker t;
    t.started();
    EXPECT_EQ(t.observe(status(KVO_STATE_EXCEPTION, 0, 21), false).kind,
              SessionEventKind::Exception);
    EXPECT_EQ(t.observe(status(KVO_STATE_EXCEPTION, 0, 21), false).kind, SessionEventKind::None);
    // The status stays 3 for good: only the process tells that the host has gone.
    EXPECT_EQ(t.observe(status(KVO_STATE_EXCEPTION, 0, 21), true).kind, SessionEventKind::HostLost);
    EXPECT_EQ(t.phase(), Phase::Ended);
}

TEST(StopTracker, AnExceptionIsToldBeforeTheEndOfTheProcessItKilled) {
    // The host's process is watched at every poll, so its end can be seen together with
    // the exception that ended it.
    StopTracker t;
    t.started();
    EXPECT_EQ(t.observe(status(KVO_STATE_EXCEPTION, 0, 2), true).kind, SessionEventKind::Exception);
    EXPECT_EQ(t.observe(status(KVO_STATE_EXCEPTION, 0, 2), true).kind, SessionEventKind::HostLost);
}

TEST(StopTracker, TheEndComesOnceWhetherClosedOrLost) {
    struct Case {
        int state;
        bool hostGone;
        SessionEventKind expected;
    } cases[] = {
        {KVO_STATE_CLOSED, false, SessionEventKind::Ended},
        // A host that closed its side just before it died ended normally.
        {KVO_STATE_CLOSED, true, SessionEventKind::Ended},
        {KVO_STATE_RUNNING, true, SessionEventKind::HostLost},
        {KVO_STATE_PAUSED, true, SessionEventKind::HostLost},
    };
    for (const Case& c : cases) {
        StopTracker t;
        t.started();
        EXPECT_EQ(t.observe(status(c.state), c.hostGone).kind, c.expected) << c.state;
        EXPECT_EQ(t.observe(status(KVO_STATE_CLOSED), true).kind, SessionEventKind::None);
        EXPECT_EQ(t.phase(), Phase::Ended);
    }
}

} // namespace
