// The front-end's side of a channel as the protocol, pause-loop, pause-nesting, wake-event
// and launcher tests set it up: the first copy of the plug-in with a channel created under a
// name of the test's own, and the test's raw view of the block. The view is the test's own
// mapping, so it stays valid across a close and a new create of the same name (that reuses
// the object it holds).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "debuggee_thread.h"
#include "kvo_library.h"
#include "test_support.h"

namespace kvotest {

class ChannelTest : public ::testing::Test {
  protected:
    explicit ChannelTest(const char* tag) : channel(uniqueChannelName(tag)) {}
    void SetUp() override {
        ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, channel.c_str(), 0, 0));
        view_.reset(new BlockView(channel));
        ASSERT_TRUE(view_->ok());
        block = &**view_;
    }
    void TearDown() override { front.CloseDebugChannel(0, 0, 0, 0); }

    const std::string channel;
    KvoLibrary front{kFrontEndDll};
    kvo::DebugChannelBlock* block = nullptr;

  private:
    std::unique_ptr<BlockView> view_;
};

// The same with at most one debuggee thread, on the second copy unless the test names
// another (debuggeeDll). Tearing down closes the front-end first, which releases a debuggee
// still paused, so its thread always ends.
class DebuggeeChannelTest : public ChannelTest {
  protected:
    using ChannelTest::ChannelTest;
    void TearDown() override {
        ChannelTest::TearDown();
        debuggee.reset();
    }
    void startDebuggee(std::function<void(KvoLibrary&)> script) {
        debuggee.reset(new DebuggeeThread(std::move(script), debuggeeDll));
    }
    // The debuggee's opening of the channel, as the host does it before its first line.
    bool openAsDebuggee(KvoLibrary& lib) {
        return lib.OpenDebugChannel(0, channel.c_str(), 0, 0) == KVO_OK;
    }

    std::unique_ptr<DebuggeeThread> debuggee;
    const char* debuggeeDll = kDebuggeeDll;
};

// The host's copy of the plug-in, for the procedure of a window HostWindowChannelTest made.
inline KvoLibrary& hostLibrary(HWND window) {
    return *reinterpret_cast<KvoLibrary*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// The same with a host that has a window, as a script host runs its lines: the debuggee's
// thread makes a top-level window of the test's class, opens the channel and runs the test's
// lines (by default 1:1, noted as returned, then 1:2), then closes its side and destroys the
// window. `window` is the window while the channel is open.
class HostWindowChannelTest : public DebuggeeChannelTest {
  protected:
    HostWindowChannelTest(const char* tag, const char* windowClass, WNDPROC procedure)
        : DebuggeeChannelTest(tag), windowClass_(windowClass), procedure_(procedure) {}

    void startHost(std::function<void(KvoLibrary&)> lines = nullptr) {
        startDebuggee([this, lines](KvoLibrary& d) {
            HWND w = makeHostWindow(windowClass_, procedure_);
            SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&d));
            if (openAsDebuggee(d)) {
                window = w;
                if (lines) {
                    lines(d);
                } else {
                    d.Debug(1, 1, 0, 0);
                    lineOneReturned = true;
                    d.Debug(1, 2, 0, 0);
                }
                window = nullptr;
                d.CloseDebugChannel(0, 0, 0, 0);
            }
            DestroyWindow(w);
        });
    }
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> lineOneReturned{false};

  private:
    const char* windowClass_;
    WNDPROC procedure_;
};

} // namespace kvotest
