// The launcher against the races around it: a lock held when a record is due, a channel
// closed (and made again) while a record is on its way, a launcher thread that ends without
// a status, and a front-end that unloads the library while the launcher runs. Where the
// moment matters, the test copy of the plug-in (kvodebug_faults.ovx) stops the launcher at a
// fault-injection point until the test has done its part, so no case depends on timing.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/fault_point.h"
#include "channel/channel_name.h"
#include "fault_library.h"
#include "kvo_library.h"
#include "test_support.h"

using kvotest::BlockView;
using kvotest::FaultLibrary;
using kvotest::kFaultsDll;
using kvotest::kPatienceMs;
using kvotest::KvoLibrary;
using kvotest::Signal;

namespace {

constexpr DWORD kRaisedCode = 0xE0001234u;

// What a debuggee tells the test, in a named mapping the test creates and holds.
struct DebuggeeReport {
    volatile LONG handlerRan;
    volatile LONG caughtInHandler; // exceptionCaught of the block as the handler saw it
};

class ReportMapping {
  public:
    explicit ReportMapping(const std::string& name)
        : mapping_(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(DebuggeeReport), name.c_str())),
          report_(static_cast<DebuggeeReport*>(
              MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DebuggeeReport)))) {}
    ~ReportMapping() {
        UnmapViewOfFile(report_);
        CloseHandle(mapping_);
    }
    DebuggeeReport* operator->() const { return report_; }

  private:
    HANDLE mapping_;
    DebuggeeReport* report_;
};

// ---- the debuggees -----------------------------------------------------------------------

std::string gChannel;
DebuggeeReport* gReport = nullptr;

LONG CALLBACK noteException(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != kRaisedCode) return EXCEPTION_CONTINUE_SEARCH;
    // The event was continued, so whatever the launcher recorded before that is in the block.
    BlockView view(gChannel);
    gReport->caughtInHandler = view.ok() ? view->exceptionCaught : -1;
    gReport->handlerRan = 1;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Raises one exception, handles it itself, and ends. Arguments: report name, channel name.
KVO_CHILD_MODE(raise_then_exit) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, args.at(0).c_str());
    if (mapping == nullptr) return 1;
    gReport = static_cast<DebuggeeReport*>(
        MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DebuggeeReport)));
    gChannel = args.at(1);
    AddVectoredExceptionHandler(1, noteException);
    RaiseException(kRaisedCode, 0, 0, nullptr);
    return gReport->handlerRan == 1 ? 0 : 2;
}

// Raises one exception and handles it itself, then runs until the named event is set.
// Arguments: report name, channel name, event name.
KVO_CHILD_MODE(raise_then_run_until) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, args.at(0).c_str());
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, args.at(2).c_str());
    if (mapping == nullptr || go == nullptr) return 1;
    gReport = static_cast<DebuggeeReport*>(
        MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DebuggeeReport)));
    gChannel = args.at(1);
    AddVectoredExceptionHandler(1, noteException);
    RaiseException(kRaisedCode, 0, 0, nullptr);
    return WaitForSingleObject(go, 60000) == WAIT_OBJECT_0 ? 0 : 2;
}

// Runs until the named event (created and held by whoever started it) is set.
KVO_CHILD_MODE(run_until) {
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, args.at(0).c_str());
    if (go == nullptr) return 1;
    return WaitForSingleObject(go, 60000) == WAIT_OBJECT_0 ? 0 : 2;
}

KVO_CHILD_MODE(exit_at_once) {
    (void)args;
    return 0;
}

// ---- the front-end's side ----------------------------------------------------------------

// A thread of the front-end that takes the channel lock and keeps it until told to let go:
// the lock held at the moment the launcher wants it, as by a front-end poll.
class LockHolder {
  public:
    explicit LockHolder(const std::string& channel)
        : mutex_(OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE,
                            (kvo::kMutexNamePrefix + channel).c_str())) {
        thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
    }
    ~LockHolder() {
        release();
        WaitForSingleObject(thread_, kPatienceMs);
        CloseHandle(thread_);
        CloseHandle(mutex_);
    }
    bool held() { return held_.wait(); }
    // Returns once the lock is given back.
    void release() {
        release_.set();
        released_.wait();
    }

  private:
    static DWORD WINAPI run(void* self) {
        auto holder = static_cast<LockHolder*>(self);
        if (WaitForSingleObject(holder->mutex_, kPatienceMs) == WAIT_OBJECT_0) {
            holder->held_.set();
            holder->release_.wait();
            ReleaseMutex(holder->mutex_);
        }
        holder->released_.set();
        return 0;
    }
    HANDLE mutex_;
    HANDLE thread_;
    Signal held_, release_, released_;
};

struct Call {
    std::function<int32_t()> fn;
    int32_t result;
};

DWORD WINAPI runCall(void* argument) {
    auto call = static_cast<Call*>(argument);
    call->result = call->fn();
    return 0;
}

// fn's result, or 1000 when it did not return within the bound (it is then left running).
int32_t callWithin(std::function<int32_t()> fn, DWORD timeoutMs = kPatienceMs) {
    auto* call = new Call{std::move(fn), 1000};
    HANDLE thread = CreateThread(nullptr, 0, runCall, call, 0, nullptr);
    const bool returned = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    if (!returned) return 1000; // the call still owns `call`
    const int32_t result = call->result;
    delete call;
    return result;
}

class LauncherRace : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(lib.hooked()) << kFaultsDll << " has no fault hook";
        ASSERT_EQ(KVO_OK, lib.CreateDebugChannel(0, channel.c_str(), 0, 0));
        lib.onPoint = [this](int point) {
            if (point == kvo::kLauncherLoopEnded) loopEnded.set();
            onPoint(point);
        };
    }
    void TearDown() override {
        EXPECT_NE(1000, callWithin([this] { return lib.CloseDebugHandle(0, 0, 0, 0); }));
        lib.CloseDebugChannel(0, 0, 0, 0);
    }
    std::string raiseThenExit() {
        return kvotest::childCommandLine("raise_then_exit", {reportName, channel});
    }
    // The debuggee has ended and the launcher has done everything it does after its loop.
    void expectLauncherDone() {
        ASSERT_TRUE(loopEnded.wait()) << "the event loop did not end with the debuggee's exit";
        ASSERT_EQ(KVO_OK, callWithin([this] { return lib.CloseDebugHandle(0, 0, 0, 0); }))
            << "CloseDebugHandle did not return";
    }
    int32_t state() {
        KvoLineStatus status{};
        return lib.GetCurrentLine(&status, 0, 0, 0) == KVO_OK ? status.state : -100;
    }

    FaultLibrary lib;
    std::string channel = kvotest::uniqueChannelName("race");
    std::string reportName = kvotest::uniqueChannelName("race-report");
    ReportMapping report{reportName};
    Signal loopEnded;
    std::function<void(int point)> onPoint = [](int) {};
};

// The front-end holds the lock when the exception arrives. The launcher waits a little
// before it defers the record, so a short hold (here released as soon as the launcher
// waits) does not push the record past the moment the faulting thread runs again.
TEST_F(LauncherRace, LockHeldBrieflyWhenTheExceptionArrivesIsWaitedFor) {
    LockHolder holder(channel);
    ASSERT_TRUE(holder.held());
    onPoint = [&](int point) {
        if (point == kvo::kRecordLockContended) holder.release();
    };
    ASSERT_EQ(KVO_OK, lib.DebugExec(0, raiseThenExit().c_str(), 0, 0));
    expectLauncherDone();
    holder.release();
    EXPECT_EQ(1, report->handlerRan);
    EXPECT_EQ(1, report->caughtInHandler) << "the record came after the handler ran";
    EXPECT_EQ(KVO_STATE_EXCEPTION, state());
}

// The lock stays held for as long as the debuggee lives, so the record is still pending
// when the loop ends with the debuggee's exit. No event is out then, so the launcher waits
// for the lock (the holder lets go once it does) and the record is made, not dropped.
TEST_F(LauncherRace, RecordPendingWhenTheLoopEndsIsMadeOnceTheLockIsFree) {
    LockHolder holder(channel);
    ASSERT_TRUE(holder.held());
    onPoint = [&](int point) {
        if (point == kvo::kRecordLockContended && loopEnded.isSet()) holder.release();
    };
    ASSERT_EQ(KVO_OK, lib.DebugExec(0, raiseThenExit().c_str(), 0, 0));
    expectLauncherDone();
    holder.release();
    EXPECT_EQ(1, report->handlerRan);
    EXPECT_EQ(0, report->caughtInHandler) << "the lock was held all the while the event was out";
    EXPECT_EQ(KVO_STATE_EXCEPTION, state()) << "the pending record was dropped";
    char name[32] = "";
    char address[32] = "";
    EXPECT_EQ(KVO_OK, lib.GetExceptionInfo(name, 0, 0, address));
    EXPECT_STREQ("General Exception", name);
}

// Mended: the loop that a quit request ended waited up to 10 s for the lock to make a
// pending record, as after the debuggee's exit. But after a quit the debuggee is still
// attached, and a thread of it that an unfetched event keeps stopped may hold the lock: the
// wait only held up CloseDebugHandle. Here the lock stays held until CloseDebugHandle has
// returned (or the test's patience is out); the test copy waits for it without end where
// the long wait is made, so only the short one lets CloseDebugHandle return. The record is
// dropped: the session is ending.
TEST_F(LauncherRace, QuitWithARecordPendingDoesNotWaitForTheLock) {
    LockHolder holder(channel);
    ASSERT_TRUE(holder.held());
    const std::string goName = kvotest::uniqueChannelName("race-go");
    kvotest::NamedEvent go(goName);
    const std::string debuggee =
        kvotest::childCommandLine("raise_then_run_until", {reportName, channel, goName});
    ASSERT_EQ(KVO_OK, lib.DebugExec(0, debuggee.c_str(), 0, 0));
    // The handler runs once the event is continued: the record is pending from then on.
    ASSERT_TRUE(kvotest::waitUntil([&] { return report->handlerRan == 1; }))
        << "the debuggee's exception was not continued";
    EXPECT_EQ(0, report->caughtInHandler) << "recorded although the lock was held";

    Call close{[this] { return lib.CloseDebugHandle(0, 0, 0, 0); }, 1000};
    HANDLE thread = CreateThread(nullptr, 0, runCall, &close, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    const bool returned = WaitForSingleObject(thread, kPatienceMs) == WAIT_OBJECT_0;
    holder.release();
    const bool ended = WaitForSingleObject(thread, kPatienceMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    ASSERT_TRUE(ended) << "CloseDebugHandle did not return even once the lock was free";
    EXPECT_TRUE(returned) << "CloseDebugHandle waited for the lock after a quit request";
    EXPECT_EQ(KVO_OK, close.result);
    EXPECT_TRUE(loopEnded.isSet());
    EXPECT_EQ(KVO_STATE_RUNNING, state()) << "the record was made after all";
}

// The front-end closes its channel, and perhaps makes a new one of the same name, just as
// the launcher is about to record an exception. The record belongs to the closed channel:
// it must not land in the new block, nor be written through the closed channel's view.
TEST_F(LauncherRace, ChannelClosedWhileARecordIsOnItsWayNeverGetsIt) {
    const bool reopenings[] = {false, true};
    for (bool reopen : reopenings) {
        SCOPED_TRACE(reopen ? "closed and made again" : "closed");
        if (state() == -100) {
            ASSERT_EQ(KVO_OK, lib.CreateDebugChannel(0, channel.c_str(), 0, 0));
        }
        report->handlerRan = 0;
        loopEnded.reset();
        Signal attempting, proceed;
        onPoint = [&](int point) {
            if (point != kvo::kRecordAttempt || attempting.isSet()) return;
            attempting.set();
            proceed.wait();
        };
        ASSERT_EQ(KVO_OK, lib.DebugExec(0, raiseThenExit().c_str(), 0, 0));
        ASSERT_TRUE(attempting.wait()) << "no record attempted";
        EXPECT_EQ(KVO_OK, lib.CloseDebugChannel(0, 0, 0, 0));
        if (reopen) {
            EXPECT_EQ(KVO_OK, lib.CreateDebugChannel(0, channel.c_str(), 0, 0));
        }
        proceed.set();
        expectLauncherDone();
        EXPECT_EQ(1, report->handlerRan) << "the event went on";

        char name[32] = "untouched";
        char address[32] = "untouched";
        if (reopen) {
            EXPECT_EQ(KVO_STATE_RUNNING, state()) << "the record landed in the new block";
            EXPECT_EQ(KVO_NO_EXCEPTION, lib.GetExceptionInfo(name, 0, 0, address));
            BlockView view(channel);
            ASSERT_TRUE(view.ok());
            EXPECT_EQ(0, view->exceptionCaught);
            for (uint8_t byte : view->lastDebugEvent)
                ASSERT_EQ(0, byte);
        } else {
            EXPECT_EQ(KVO_NO_CHANNEL, lib.GetExceptionInfo(name, 0, 0, address));
        }
        EXPECT_STREQ("untouched", name);
    }
}

// The close and the launcher meet at the lock: the launcher, which looked at the channel
// before it waited, finds the lock held; the holder lets go, the front-end closes its
// channel (and perhaps makes another) and only then does the launcher take the lock. It
// must look at the channel again under the lock and drop the record: the closed channel's
// view is unmapped, and a channel made since is another one. In a child process, which a
// fault ends at once with its code (no crash debugger), so that a write through the
// unmapped view fails the test instead of taking this program with it.
// Argument: "reopen" or "close". Exit codes: 0 the record was dropped; 10-19 the step that
// failed; 20 the record landed in the channel made since.
LONG WINAPI endWithTheFault(EXCEPTION_POINTERS*) {
    return EXCEPTION_EXECUTE_HANDLER; // the process ends with the exception's code
}
KVO_CHILD_MODE(close_while_the_launcher_waits) {
    SetUnhandledExceptionFilter(endWithTheFault);
    const bool reopen = args.at(0) == "reopen";
    FaultLibrary lib;
    if (!lib.hooked()) return 10;
    const std::string channel = kvotest::uniqueChannelName("race-close");
    const std::string other = kvotest::uniqueChannelName("race-other");
    const std::string reportName = kvotest::uniqueChannelName("race-close-report");
    ReportMapping report{reportName};
    if (lib.CreateDebugChannel(0, channel.c_str(), 0, 0) != KVO_OK) return 11;
    LockHolder holder(channel);
    if (!holder.held()) return 12;
    Signal contended, proceed, loopEnded;
    lib.onPoint = [&](int point) {
        if (point == kvo::kLauncherLoopEnded) loopEnded.set();
        if (point != kvo::kRecordLockContended || contended.isSet()) return;
        contended.set();
        proceed.wait();
    };
    const std::string debuggee =
        kvotest::childCommandLine("raise_then_exit", {reportName, channel});
    if (lib.DebugExec(0, debuggee.c_str(), 0, 0) != KVO_OK) return 13;
    if (!contended.wait()) return 14; // the launcher did not find the lock held
    holder.release();
    if (lib.CloseDebugChannel(0, 0, 0, 0) != KVO_OK) return 15;
    // The closed channel's mutex lives on in the launcher's own handle: another name.
    if (reopen && lib.CreateDebugChannel(0, other.c_str(), 0, 0) != KVO_OK) return 16;
    proceed.set();
    if (!loopEnded.wait()) return 17;
    if (lib.CloseDebugHandle(0, 0, 0, 0) != KVO_OK) return 18;
    if (report->handlerRan != 1) return 19; // the event did not go on
    if (reopen) {
        BlockView view(other);
        if (!view.ok() || view->exceptionCaught != 0) return 20;
        lib.CloseDebugChannel(0, 0, 0, 0);
    }
    lib.onPoint = [](int) {};
    return 0;
}

TEST(LauncherClose, ChannelClosedWhileTheLauncherWaitsForTheLockNeverGetsTheRecord) {
    for (const char* mode : {"reopen", "close"}) {
        kvotest::ChildProcess child("close_while_the_launcher_waits", {mode});
        ASSERT_TRUE(child.started()) << mode;
        EXPECT_EQ(0u, child.wait())
            << mode << ": 20: the record landed in the new channel; 0xC0000005 (3221225477): "
            << "it was written through the closed channel's unmapped view; 10-19: the step "
               "that failed";
    }
}

// A launcher thread that ends before it reports whether the debuggee could be created (here
// it leaves at its first instruction) must not keep DebugExec waiting: DebugExec reports a
// failed launch, holds no launcher, and the next launch works. In a child process, so that a
// DebugExec that never returns cannot take this program with it.
KVO_CHILD_MODE(launcher_ends_without_status) {
    (void)args;
    FaultLibrary lib;
    if (!lib.hooked()) return 10;
    LONG leaveAt = 1;
    lib.onPoint = [&](int point) {
        if (point == kvo::kLauncherStarted && InterlockedExchange(&leaveAt, 0) == 1)
            FreeLibraryAndExitThread(lib.module, 0); // gives back the launcher's reference
    };
    const std::string debuggee = kvotest::childCommandLine("exit_at_once");
    if (lib.DebugExec(0, debuggee.c_str(), 0, 0) != KVO_LAUNCH_FAILED) return 11;
    if (lib.CloseDebugHandle(0, 0, 0, 0) != KVO_NO_LAUNCHER) return 12;
    if (lib.DebugExec(0, debuggee.c_str(), 0, 0) != KVO_OK) return 13;
    if (lib.CloseDebugHandle(0, 0, 0, 0) != KVO_OK) return 14;
    return 0;
}

TEST(LauncherEnd, DebugExecReturnsWhenTheLauncherEndsWithoutAStatus) {
    kvotest::ChildProcess child("launcher_ends_without_status");
    ASSERT_TRUE(child.started());
    EXPECT_EQ(0u, child.wait()) << "STILL_ACTIVE (259): DebugExec never returned";
}

// The front-end unloads the library while the launcher still serves a debuggee. The
// launcher's own reference keeps the code in place; once the debuggee ends, the launcher
// leaves and the library goes. In a child process: without the reference it would crash.
KVO_CHILD_MODE(unload_while_launcher_runs) {
    (void)args;
    const std::string path = kvotest::programDirectory() + kvotest::kFrontEndDll;
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) return 10;
    KvoExports exports;
    if (kvotools::resolveExports(module, exports) != nullptr) return 11;
    const std::string channel = kvotest::uniqueChannelName("unload");
    const std::string goName = channel + "-go";
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, goName.c_str()); // held until the end
    if (exports.CreateDebugChannel(0, channel.c_str(), 0, 0) != KVO_OK) return 12;
    const std::string debuggee = kvotest::childCommandLine("run_until", {goName});
    if (exports.DebugExec(0, debuggee.c_str(), 0, 0) != KVO_OK) return 13;

    FreeLibrary(module); // without CloseDebugHandle or CloseDebugChannel
    if (GetModuleHandleA(path.c_str()) == nullptr) return 14; // gone under the launcher
    SetEvent(go);
    // The debuggee's exit ends the launcher, and with it the last reference.
    if (!kvotest::waitUntil([&] { return GetModuleHandleA(path.c_str()) == nullptr; })) return 15;
    CloseHandle(go);
    return 0;
}

TEST(LauncherEnd, UnloadingTheLibraryWhileTheLauncherRunsKeepsItUntilTheLauncherEnds) {
    kvotest::ChildProcess child("unload_while_launcher_runs");
    ASSERT_TRUE(child.started());
    EXPECT_EQ(0u, child.wait())
        << "10-15: the step that failed; 0xC0000005: the launcher ran in unloaded code";
}

} // namespace
