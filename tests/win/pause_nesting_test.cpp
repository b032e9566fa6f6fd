// What window procedures that the pause loop dispatches may do to the pause they run in:
// report lines that pause again, level upon level (the nesting is bounded), and close the
// channel and open another one (the outer pause must not go on against the new block,
// although the system hands out the same handle values and view address again).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "channel/channel_block.h"
#include "channel/channel_name.h"
#include "channel_fixture.h"
#include "debuggee_thread.h"
#include "kvo_library.h"
#include "test_support.h"

using kvotest::describe;
using kvotest::KvoLibrary;
using kvotest::lineStatus;
using kvotest::waitForStatus;
using kvotest::waitUntil;

namespace {

constexpr UINT kDeeper = WM_APP + 1; // posts the next kDeeper, then reports line 9:n
constexpr UINT kSwitch = WM_APP + 2; // closes the channel and opens switchTo
constexpr UINT kReport = WM_APP + 3; // reports line 9:50, which holds no breakpoint

constexpr int kDeeperMessages = 12; // far beyond the limit, well within the thread's stack
std::atomic<int> entered{0};        // kDeeper messages handled so far
std::atomic<int> returned{0};       // their lines that have returned
std::string switchTo;
std::atomic<int> switchResults{0}; // close result * 10 + open result, once done

LRESULT CALLBACK hostWindowProc(HWND window, UINT code, WPARAM wParam, LPARAM lParam) {
    switch (code) {
    case kDeeper: {
        const int n = ++entered;
        if (n < kDeeperMessages) PostMessageA(window, kDeeper, 0, 0);
        kvotest::hostLibrary(window).Debug(9, n, 0, 0); // every line 9:n holds a breakpoint
        ++returned;
        return 0;
    }
    case kReport:
        kvotest::hostLibrary(window).Debug(9, 50, 0, 0);
        ++returned;
        return 0;
    case kSwitch: {
        KvoLibrary& host = kvotest::hostLibrary(window);
        const int closed = host.CloseDebugChannel(0, 0, 0, 0);
        const int opened = host.OpenDebugChannel(0, switchTo.c_str(), 0, 0);
        switchResults = 100 + closed * 10 + opened;
        return 0;
    }
    }
    return DefWindowProcA(window, code, wParam, lParam);
}

// The front-end's channel and a host with a window (see channel_fixture.h), that pauses at
// 1:1 (by request), then reports 1:2.
class PauseNesting : public kvotest::HostWindowChannelTest {
  protected:
    PauseNesting() : HostWindowChannelTest("nest", "KvoPauseNestingTestWindow", hostWindowProc) {}
    void SetUp() override {
        HostWindowChannelTest::SetUp();
        entered = 0;
        returned = 0;
        switchResults = 0;
    }
    void startPausedHost() {
        ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
        startHost();
        ASSERT_TRUE(waitForStatus(front, KVO_STATE_PAUSED, 1, 1)) << describe(lineStatus(front));
        ASSERT_TRUE(waitUntil([&] { return window.load() != nullptr; }));
    }
};

TEST_F(PauseNesting, PausesNestOnlySoDeepAndDeeperLinesAreReportedWithoutPausing) {
    for (int n = 1; n <= kDeeperMessages; ++n)
        ASSERT_EQ(KVO_OK, front.SetBreakPoint(n, 9, n, 0));
    startPausedHost();
    PostMessageA(window, kDeeper, 0, 0);
    // The outer pause and the pauses at 9:1 .. 9:3 hold their levels; the lines after them
    // return at once, so every message is handled.
    const int holding = KVO_PAUSE_DEPTH_MAX - 1;
    ASSERT_TRUE(waitUntil([&] {
        return entered == kDeeperMessages && returned == kDeeperMessages - holding;
    })) << "handled "
        << entered << ", returned " << returned << "; " << describe(lineStatus(front));
    EXPECT_TRUE(waitForStatus(front, KVO_STATE_PAUSED, 9, kDeeperMessages, 0))
        << "the deepest line is reported: " << describe(lineStatus(front));
    EXPECT_FALSE(lineOneReturned.load());
    // A pause request meets a line too deep to pause: it stays pending.
    ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    PostMessageA(window, kReport, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return returned == kDeeperMessages - holding + 1; }));
    EXPECT_TRUE(waitForStatus(front, KVO_STATE_PAUSED, 9, 50, 0)) << describe(lineStatus(front));
    // One resume ends every level; the request is taken at the first line that may pause.
    ASSERT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    ASSERT_TRUE(waitForStatus(front, KVO_STATE_PAUSED, 1, 2)) << describe(lineStatus(front));
    EXPECT_TRUE(lineOneReturned.load());
    EXPECT_EQ(kDeeperMessages + 1, returned.load());
    ASSERT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    ASSERT_TRUE(debuggee->join()) << "a level outlived the resume";
    EXPECT_TRUE(waitForStatus(front, KVO_STATE_CLOSED, 1, 2, 0)) << describe(lineStatus(front));
}

// A second channel made by the test itself, as another front-end would: its own mutex and
// an initialised block under its own name.
struct RawChannel {
    explicit RawChannel(const std::string& name) {
        mutex = CreateMutexA(nullptr, FALSE, (kvo::kMutexNamePrefix + name).c_str());
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     sizeof(kvo::DebugChannelBlock),
                                     (kvo::kMappingNamePrefix + name).c_str());
        if (mapping != nullptr)
            block = static_cast<kvo::DebugChannelBlock*>(
                MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (block != nullptr) kvo::initialiseBlock(*block);
    }
    ~RawChannel() {
        if (block != nullptr) UnmapViewOfFile(block);
        if (mapping != nullptr) CloseHandle(mapping);
        if (mutex != nullptr) CloseHandle(mutex);
    }
    HANDLE mutex = nullptr;
    HANDLE mapping = nullptr;
    kvo::DebugChannelBlock* block = nullptr;
};

TEST_F(PauseNesting, ChannelReopenedFromAWindowProcedureEndsTheOuterPauseUntouched) {
    switchTo = kvotest::uniqueChannelName("nest-other");
    RawChannel other(switchTo);
    ASSERT_NE(nullptr, other.block);
    startPausedHost();
    PostMessageA(window, kSwitch, 0, 0);
    const bool ended = waitUntil([&] { return lineOneReturned.load(); });
    EXPECT_EQ(100, switchResults.load()) << "the close and the open succeed";
    EXPECT_TRUE(ended) << "the outer pause went on against the new channel";
    EXPECT_EQ(0, block->active) << "the first channel is closed";
    if (!ended) other.block->resumeSignal = 1; // lets a wrongly held pause go
    ASSERT_TRUE(debuggee->join());
    // The line after the pause went to the channel open now.
    EXPECT_EQ(1, other.block->currentFile);
    EXPECT_EQ(2, other.block->currentLine);
    EXPECT_EQ(0, other.block->active) << "the host closed its new channel at its end";
}

} // namespace
