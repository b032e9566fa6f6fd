// A debuggee process that dies holding the channel lock leaves it abandoned. The front-end's
// exports take it over like a released lock, do their work, and give it back.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "channel/channel_name.h"
#include "kvo_library.h"
#include "test_support.h"

using kvotest::ChildProcess;
using kvotest::kPatienceMs;
using kvotest::KvoLibrary;

namespace {

std::string mutexName(const std::string& channel) {
    return kvo::kMutexNamePrefix + channel;
}

// Child: takes the channel's lock and ends with it held.
KVO_CHILD_MODE(die_holding_lock) {
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, mutexName(args.at(0)).c_str());
    if (mutex == nullptr) return 1;
    if (WaitForSingleObject(mutex, kPatienceMs) != WAIT_OBJECT_0) return 2;
    ExitProcess(0); // the lock is never released
}

struct WaitCall {
    HANDLE mutex;
    DWORD result;
};

DWORD WINAPI tryTake(void* argument) {
    auto call = static_cast<WaitCall*>(argument);
    call->result = WaitForSingleObject(call->mutex, 0);
    if (call->result == WAIT_OBJECT_0 || call->result == WAIT_ABANDONED) ReleaseMutex(call->mutex);
    return 0;
}

// The lock as a fresh thread finds it: WAIT_OBJECT_0 when it is free and was last given back
// normally, WAIT_ABANDONED when its last owner ended holding it, WAIT_TIMEOUT when held.
DWORD lockSeenFromAnotherThread(HANDLE mutex) {
    WaitCall call{mutex, WAIT_FAILED};
    HANDLE thread = CreateThread(nullptr, 0, tryTake, &call, 0, nullptr);
    WaitForSingleObject(thread, kPatienceMs);
    CloseHandle(thread);
    return call.result;
}

DWORD WINAPI runCall(void* call) {
    (*static_cast<std::function<void()>*>(call))();
    return 0;
}

TEST(AbandonedLock, FrontEndExportsTakeItOverAndGiveItBack) {
    struct Case {
        const char* what;
        std::function<void(KvoLibrary&)> call; // the export and the checks of its work
    };
    const Case cases[] = {
        {"GetCurrentLine",
         [](KvoLibrary& lib) {
             KvoLineStatus status{};
             EXPECT_EQ(KVO_OK, lib.GetCurrentLine(&status, 0, 0, 0));
             EXPECT_EQ(KVO_STATE_RUNNING, status.state);
             EXPECT_EQ(-1, status.line);
         }},
        {"SetBreakPoint",
         [](KvoLibrary& lib) {
             EXPECT_EQ(KVO_OK, lib.SetBreakPoint(7, 2, 30, 0));
             KvoBreakPointSlot slot{};
             EXPECT_EQ(KVO_OK, lib.GetBreakPoint(&slot, 7, 0, 0));
             EXPECT_EQ(1, slot.enabled);
             EXPECT_EQ(30, slot.line);
         }},
        {"CloseDebugChannel",
         [](KvoLibrary& lib) { EXPECT_EQ(KVO_OK, lib.CloseDebugChannel(0, 0, 0, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KvoLibrary lib;
        const std::string channel = kvotest::uniqueChannelName("abandoned");
        ASSERT_EQ(KVO_OK, lib.CreateDebugChannel(0, channel.c_str(), 0, 0));
        // The test's own handle keeps the mutex alive past the front-end's close.
        HANDLE mutex =
            OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, mutexName(channel).c_str());
        ASSERT_NE(nullptr, mutex);
        {
            ChildProcess child("die_holding_lock", {channel});
            ASSERT_TRUE(child.started());
            ASSERT_EQ(0u, child.wait()) << "the child did not die holding the lock";
        }

        // On a thread of its own, so that an export that hung on the lock fails the case.
        const std::function<void()> call = [&] { c.call(lib); };
        HANDLE thread = CreateThread(nullptr, 0, runCall, const_cast<std::function<void()>*>(&call),
                                     0, nullptr);
        const bool returned = WaitForSingleObject(thread, kPatienceMs) == WAIT_OBJECT_0;
        CloseHandle(thread);
        ASSERT_TRUE(returned) << "the export did not go on";
        // The export's thread has ended: had it kept the lock, the lock would be abandoned
        // again; had it never taken it, the first abandonment would still show.
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), lockSeenFromAnotherThread(mutex))
            << "WAIT_ABANDONED (128): the export kept the lock or never took it";
        lib.CloseDebugChannel(0, 0, 0, 0);
        CloseHandle(mutex);
    }
}

} // namespace
