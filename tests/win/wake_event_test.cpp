// The channel's wake-up events: who sets "resume" and "paused" and when, and the races
// around them: a resume that lands just before the pause loop waits, a stray or left-over
// set of "resume" during a pause, nested pauses, a close while the other side waits, a
// front-end that only writes the flag, and a channel whose events cannot be made. Every
// wait is on an event or a state, with a bound.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "channel/channel_name.h"
#include "channel_fixture.h"
#include "debuggee_thread.h"
#include "fault_library.h"
#include "kvo_library.h"
#include "test_support.h"

using kvotest::DebuggeeThread;
using kvotest::describe;
using kvotest::kPatienceMs;
using kvotest::KvoLibrary;
using kvotest::lineStatus;
using kvotest::waitForStatus;

namespace {

constexpr UINT kMarker = WM_APP + 1;     // sets markerEvent: everything before it is handled
constexpr UINT kNestedLine = WM_APP + 2; // reports line 9:9 from inside the pause
constexpr UINT kRunHook = WM_APP + 3;    // runs sentHook (sent, not posted)

HANDLE markerEvent = nullptr;
void (*sentHook)() = nullptr;
std::atomic<int> nestedState{0}; // 1 inside the nested line, 2 once it has returned

LRESULT CALLBACK hostWindowProc(HWND window, UINT code, WPARAM wParam, LPARAM lParam) {
    switch (code) {
    case kMarker:
        SetEvent(markerEvent);
        return 0;
    case kNestedLine:
        nestedState = 1;
        kvotest::hostLibrary(window).Debug(9, 9, 0, 0);
        nestedState = 2;
        return 0;
    case kRunHook:
        sentHook();
        return 0;
    }
    return DefWindowProcA(window, code, wParam, lParam);
}

HANDLE openEvent(const char* prefix, const std::string& channel) {
    return OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, (prefix + channel).c_str());
}

bool isSet(HANDLE event, DWORD timeoutMs = 0) {
    return WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
}

// The front-end's channel and a host with a window (see channel_fixture.h), and the test's
// own handles on both events.
class WakeEvents : public kvotest::HostWindowChannelTest {
  protected:
    WakeEvents() : HostWindowChannelTest("wake", "KvoWakeEventTestWindow", hostWindowProc) {}
    void SetUp() override {
        HostWindowChannelTest::SetUp();
        if (HasFatalFailure()) return;
        resume = openEvent(kvo::kResumeEventNamePrefix, channel);
        paused = openEvent(kvo::kPausedEventNamePrefix, channel);
        ASSERT_NE(nullptr, resume) << "no resume event beside the channel";
        ASSERT_NE(nullptr, paused) << "no paused event beside the channel";
        markerEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        nestedState = 0;
        sentHook = nullptr;
    }
    void TearDown() override {
        HostWindowChannelTest::TearDown(); // releases a host still paused
        if (resume != nullptr) CloseHandle(resume);
        if (paused != nullptr) CloseHandle(paused);
        if (markerEvent != nullptr) CloseHandle(markerEvent);
        markerEvent = nullptr;
    }

    // Waits for the paused event, then expects the state it reports, read at once.
    void expectWokenTo(int32_t state, int32_t file, int32_t line) {
        ASSERT_TRUE(isSet(paused, kPatienceMs))
            << "no wake-up; now " << describe(lineStatus(front));
        const KvoLineStatus s = lineStatus(front);
        EXPECT_EQ(state, s.state) << describe(s);
        EXPECT_EQ(file, s.file) << describe(s);
        EXPECT_EQ(line, s.line) << describe(s);
    }
    // The host reports 1:1, notes that the line returned, then stays open (and running)
    // until the test has looked and sets looked.
    void startHostHeldOpen(kvotest::NamedEvent& looked) {
        startHost([this, &looked](KvoLibrary& d) {
            d.Debug(1, 1, 0, 0);
            lineOneReturned = true;
            looked.wait(kPatienceMs);
        });
    }
    // Posts a marker to the host's window and waits until the pause loop has dispatched it.
    void roundTrip() {
        ASSERT_NE(nullptr, window.load());
        PostMessageA(window, kMarker, 0, 0);
        ASSERT_TRUE(isSet(markerEvent, kPatienceMs)) << "the pause loop took no message";
    }

    HANDLE resume = nullptr;
    HANDLE paused = nullptr;
};

using RunControl = KvoSlotsFn KvoExports::*;

TEST_F(WakeEvents, ResumeAndStepSetResumeAndForgetTheStopTheyEnd) {
    const struct {
        const char* what;
        RunControl call;
    } cases[] = {{"ResumeApp", &KvoExports::ResumeApp}, {"StepInApp", &KvoExports::StepInApp}};
    EXPECT_FALSE(isSet(resume)) << "set by the creation";
    EXPECT_FALSE(isSet(paused)) << "set by the creation";
    for (const auto& c : cases) {
        block->running = 0; // a pause, as the block shows it
        SetEvent(paused);   // and its wake-up, not yet taken
        EXPECT_EQ(KVO_OK, (front.*c.call)(0, 0, 0, 0)) << c.what;
        EXPECT_TRUE(isSet(resume)) << c.what << " did not set resume";
        EXPECT_FALSE(isSet(paused)) << c.what << " left the old stop signalled";
        // Refused while running: nothing is set.
        EXPECT_EQ(KVO_NOT_PAUSED, (front.*c.call)(0, 0, 0, 0)) << c.what;
        EXPECT_FALSE(isSet(resume)) << c.what << " set resume although refused";
    }
}

TEST_F(WakeEvents, ClosingEitherSideSetsBothAndOpeningSetsNothing) {
    KvoLibrary other(kvotest::kDebuggeeDll);
    ASSERT_EQ(KVO_OK, other.OpenDebugChannel(0, channel.c_str(), 0, 0));
    EXPECT_FALSE(isSet(resume)) << "set by the opening";
    EXPECT_FALSE(isSet(paused)) << "set by the opening";
    ASSERT_EQ(KVO_OK, other.CloseDebugChannel(0, 0, 0, 0)); // the debuggee's side
    EXPECT_TRUE(isSet(resume));
    EXPECT_TRUE(isSet(paused));
    ASSERT_EQ(KVO_OK, front.CloseDebugChannel(0, 0, 0, 0)); // the front-end's side
    EXPECT_TRUE(isSet(resume));
    EXPECT_TRUE(isSet(paused));
}

TEST(WakeEventNames, TheLongestChannelNameHasBothEvents) {
    const std::string name = kvotest::uniqueChannelName("long") + std::string(228, 'n');
    const std::string longest = name.substr(name.size() - 228);
    KvoLibrary front;
    ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, longest.c_str(), 0, 0));
    for (const char* prefix : {kvo::kResumeEventNamePrefix, kvo::kPausedEventNamePrefix}) {
        ASSERT_EQ(256u, strlen(prefix) + longest.size());
        HANDLE e = openEvent(prefix, longest);
        EXPECT_NE(nullptr, e) << prefix << ": error " << GetLastError();
        if (e != nullptr) CloseHandle(e);
    }
    front.CloseDebugChannel(0, 0, 0, 0);
}

TEST_F(WakeEvents, PauseWakesTheFrontEndOnceTheStateReadsPausedAndResumeEndsIt) {
    ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    ASSERT_EQ(KVO_OK, front.SetBreakPoint(0, 1, 2, 0)); // a second pause right after the first
    startHost();
    expectWokenTo(KVO_STATE_PAUSED, 1, 1);
    ASSERT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    expectWokenTo(KVO_STATE_PAUSED, 1, 2);
    EXPECT_TRUE(lineOneReturned.load());
    ASSERT_EQ(KVO_OK, front.StepInApp(0, 0, 0, 0));
    expectWokenTo(KVO_STATE_CLOSED, 1, 2); // the host's close wakes the front-end as well
    EXPECT_TRUE(debuggee->join());
}

// A resume made after the loop's last look at the flag and before it waits: a message sent
// from another thread is handled inside the loop's look at its queue, which comes right
// before the wait. Through ResumeApp (flag and event) and through the flag alone, the way a
// front-end that knows nothing of the events resumes. The flag alone is seen by the loop's
// poll, at most 10 ms on; ResumeApp's event must end the wait by itself: its case runs the
// debuggee on the test copy of the plug-in, whose idle wait has no end of its own, so a
// lost wake-up (a set taken or reset before the wait) holds the pause and fails.
void resumeThroughTheFrontEnd();
void resumeThroughTheFlagOnly();
KvoLibrary* hookFront = nullptr;
kvo::DebugChannelBlock* hookBlock = nullptr;
void resumeThroughTheFrontEnd() {
    EXPECT_EQ(KVO_OK, hookFront->ResumeApp(0, 0, 0, 0));
}
void resumeThroughTheFlagOnly() {
    hookBlock->running = 1;
    hookBlock->resumeSignal = 1;
}

class ResumeBeforeTheWait : public WakeEvents {
  protected:
    void run(void (*hook)(), const char* dll) {
        debuggeeDll = dll;
        hookFront = &front;
        hookBlock = block;
        sentHook = hook;
        ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
        kvotest::NamedEvent looked(channel + "-looked");
        startHostHeldOpen(looked);
        expectWokenTo(KVO_STATE_PAUSED, 1, 1);
        DWORD_PTR result = 0;
        ASSERT_NE(0, SendMessageTimeoutA(window, kRunHook, 0, 0, SMTO_NORMAL, kPatienceMs, &result))
            << "the pause loop did not take the sent message";
        ASSERT_TRUE(kvotest::waitUntil([&] { return lineOneReturned.load(); }))
            << "the resume was lost; now " << describe(lineStatus(front));
        EXPECT_EQ(KVO_STATE_RUNNING, lineStatus(front).state);
        looked.set();
        EXPECT_TRUE(debuggee->join());
    }
};

TEST_F(ResumeBeforeTheWait, ThroughResumeAppIsNotLost) {
    run(resumeThroughTheFrontEnd, kvotest::kFaultsDll);
}

TEST_F(ResumeBeforeTheWait, ThroughTheFlagAloneIsSeenAfterTheWait) {
    run(resumeThroughTheFlagOnly, kvotest::kDebuggeeDll);
}

// Mended: Break set "paused" after giving back the lock, so a resume made in between (here
// at the test copy's point right after the entry writes) forgot the signal before it was
// made, and the stop it had already ended stayed signalled for the next waiter. The signal
// is made inside the locked section, and the resume clears it in its own.
TEST_F(WakeEvents, AStopResumedAsItBeginsLeavesNothingSignalled) {
    kvotest::FaultLibrary faults; // the debuggee's copy, whose points call the hook
    ASSERT_TRUE(faults.hooked());
    debuggeeDll = kvotest::kFaultsDll;
    std::atomic<int> resumes{0};
    faults.onPoint = [&](int point) {
        if (point != kvo::kPauseEntered || resumes++ != 0) return;
        EXPECT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    };
    ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    kvotest::NamedEvent looked(channel + "-looked");
    startHostHeldOpen(looked);
    ASSERT_TRUE(kvotest::waitUntil([&] { return lineOneReturned.load(); }))
        << "the pause did not end; now " << describe(lineStatus(front));
    EXPECT_EQ(1, resumes.load());
    EXPECT_EQ(KVO_STATE_RUNNING, lineStatus(front).state);
    EXPECT_FALSE(isSet(paused)) << "a stop that is over is still signalled";
    looked.set();
    EXPECT_TRUE(debuggee->join());
    faults.onPoint = [](int) {};
}

TEST_F(WakeEvents, SetsOfResumeWithoutTheFlagEndNoPause) {
    ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    ASSERT_EQ(KVO_OK, front.SetBreakPoint(0, 1, 2, 0));
    startHost();
    expectWokenTo(KVO_STATE_PAUSED, 1, 1);
    // The resume ends the first pause on its flag, before the loop waits again: the set it
    // made may still be there when the second pause begins.
    ASSERT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    expectWokenTo(KVO_STATE_PAUSED, 1, 2);
    // Sets of the event alone, as a peer might make them, until the loop (the one other
    // waiter) has taken one: a marker handled after the set, and the event found clear.
    bool taken = false;
    const DWORD start = GetTickCount();
    while (!taken && GetTickCount() - start < kPatienceMs) {
        SetEvent(resume);
        roundTrip();
        if (HasFatalFailure()) return;
        taken = !isSet(resume);
    }
    ASSERT_TRUE(taken) << "the pause loop never took the resume event";
    roundTrip(); // the loop still runs this pause
    const KvoLineStatus s = lineStatus(front);
    EXPECT_EQ(KVO_STATE_PAUSED, s.state) << describe(s);
    EXPECT_EQ(2, s.line) << describe(s);
    EXPECT_EQ(0, block->running);
    ASSERT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    expectWokenTo(KVO_STATE_CLOSED, 1, 2);
}

TEST_F(WakeEvents, NestedPauseWakesForEachLevelAndOneResumeEndsBoth) {
    ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    startHost();
    expectWokenTo(KVO_STATE_PAUSED, 1, 1);
    ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    PostMessageA(window, kNestedLine, 0, 0);
    expectWokenTo(KVO_STATE_PAUSED, 9, 9);
    EXPECT_EQ(1, nestedState.load());
    ASSERT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    expectWokenTo(KVO_STATE_CLOSED, 1, 2);
    EXPECT_EQ(2, nestedState.load());
    EXPECT_TRUE(debuggee->join());
}

TEST_F(WakeEvents, FrontEndClosingEndsAPause) {
    ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    startHost();
    expectWokenTo(KVO_STATE_PAUSED, 1, 1);
    ASSERT_EQ(KVO_OK, front.CloseDebugChannel(0, 0, 0, 0));
    ASSERT_TRUE(debuggee->join()) << "the pause outlived the channel";
    EXPECT_TRUE(lineOneReturned.load());
}

TEST_F(WakeEvents, DebuggeeClosingWakesAFrontEndThatWaitsWhileItRuns) {
    startHost([](KvoLibrary& d) {
        for (int i = 0; i < 100; ++i)
            d.Debug(3, i, 0, 0);
    });
    expectWokenTo(KVO_STATE_CLOSED, 3, 99);
    EXPECT_TRUE(debuggee->join());
}

// A channel whose events cannot be made: an object of another kind holds both names.
TEST(WakeEventsMissing, BothSidesPollAndStillPauseStepAndResume) {
    const std::string name = kvotest::uniqueChannelName("noevents");
    HANDLE squatters[] = {
        CreateMutexA(nullptr, FALSE, (kvo::kResumeEventNamePrefix + name).c_str()),
        CreateMutexA(nullptr, FALSE, (kvo::kPausedEventNamePrefix + name).c_str())};
    KvoLibrary front;
    ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, name.c_str(), 0, 0));
    ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    std::atomic<int> reached{0};
    {
        DebuggeeThread host([&](KvoLibrary& d) {
            if (d.OpenDebugChannel(0, name.c_str(), 0, 0) != KVO_OK) return;
            for (int i = 1; i <= 3; ++i) {
                d.Debug(1, i, 0, 0);
                reached = i;
            }
            d.CloseDebugChannel(0, 0, 0, 0);
        });
        ASSERT_TRUE(waitForStatus(front, KVO_STATE_PAUSED, 1, 1)) << describe(lineStatus(front));
        ASSERT_EQ(KVO_OK, front.StepInApp(0, 0, 0, 0));
        ASSERT_TRUE(waitForStatus(front, KVO_STATE_PAUSED, 1, 2)) << describe(lineStatus(front));
        EXPECT_EQ(1, reached.load());
        ASSERT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
        ASSERT_TRUE(waitForStatus(front, KVO_STATE_CLOSED, 1, 3)) << describe(lineStatus(front));
        EXPECT_TRUE(host.join());
    }
    front.CloseDebugChannel(0, 0, 0, 0);
    for (HANDLE h : squatters)
        CloseHandle(h);
}

// The launched debuggee: raises an exception that it handles itself, then idles until the
// front-end ends it.
LONG CALLBACK continueAfterRaise(EXCEPTION_POINTERS* info) {
    return info->ExceptionRecord->ExceptionCode == 0xE0000013u ? EXCEPTION_CONTINUE_EXECUTION
                                                               : EXCEPTION_CONTINUE_SEARCH;
}
KVO_CHILD_MODE(raise_and_idle) {
    (void)args;
    AddVectoredExceptionHandler(1, continueAfterRaise);
    RaiseException(0xE0000013u, 0, 0, nullptr);
    Sleep(INFINITE);
    return 0;
}

TEST_F(WakeEvents, LauncherWakesTheFrontEndOnceTheExceptionIsRecorded) {
    const std::string cmd = kvotest::childCommandLine("raise_and_idle");
    ASSERT_EQ(KVO_OK, front.DebugExec(0, cmd.c_str(), 0, 0));
    ASSERT_TRUE(isSet(paused, kPatienceMs)) << "no wake-up; now " << describe(lineStatus(front));
    EXPECT_EQ(KVO_STATE_EXCEPTION, lineStatus(front).state);
    char exceptionName[KVO_EXCEPTION_NAME_BUFFER];
    char address[KVO_EXCEPTION_ADDRESS_BUFFER];
    EXPECT_EQ(KVO_OK, front.GetExceptionInfo(exceptionName, 0, 0, address));
    EXPECT_EQ(KVO_OK, front.CloseDebugHandle(0, 0, 0, 0));
}

} // namespace
