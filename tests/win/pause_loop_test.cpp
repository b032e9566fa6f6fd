// The pause loop with real windows on the debuggee's thread: what the filter lets through
// while the script is held, the focus message at pause entry, WM_QUIT, a pause nested in a
// window procedure, and a window procedure that closes the channel during the pause.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "channel_fixture.h"
#include "debuggee_thread.h"
#include "kvo_library.h"
#include "test_support.h"

using kvotest::DebuggeeThread;
using kvotest::describe;
using kvotest::HostWindowRecord;
using kvotest::KvoLibrary;
using kvotest::lineStatus;
using kvotest::waitForStatus;
using kvotest::waitUntil;

namespace {

// Posted test messages carry a tag in wParam; window procedures record those (and every
// WM_SETFOCUS) and swallow the tagged ones, so no default handling muddies the record.
constexpr WPARAM kTagBase = 0x5A5A0000;
constexpr UINT kNestedLine = WM_APP + 1;   // the procedure reports line 9:9
constexpr UINT kCloseChannel = WM_APP + 2; // the procedure closes the debuggee's channel
constexpr UINT kMarker = WM_APP + 3;       // everything posted before it has been handled
// Arms a timer whose WM_TIMER sets the marker event. A timer message is made only for a queue
// that holds no posted message and no quit request, so once it has been dispatched the loop
// has taken everything posted before, WM_QUIT included.
constexpr UINT kIdleMarker = WM_APP + 4;
constexpr UINT_PTR kIdleTimer = 0x51;

struct Received {
    HWND window;
    UINT code;
    WPARAM wParam;
};

std::mutex recordLock;
std::vector<Received> received;
KvoLibrary* debuggeeLib = nullptr; // the debuggee's copy, for the procedures that call it
HANDLE markerEvent = nullptr;
std::atomic<int> nestedState{0}; // 1 inside the nested Debug, 2 once it has returned
std::atomic<int> closeResult{99};
WNDPROC listBoxProc = nullptr;
KvoLibrary* resumeOnFocus = nullptr; // when set, the list box resumes the pause as it gets focus
KvoLibrary* resumeBeforeNestedLine = nullptr; // when set, kNestedLine resumes before 9:9

bool tagged(WPARAM w) {
    return (w & 0xFFFF0000) == kTagBase;
}

void record(HWND window, UINT code, WPARAM wParam) {
    std::lock_guard<std::mutex> guard(recordLock);
    received.push_back({window, code, wParam});
}

void clearRecord() {
    std::lock_guard<std::mutex> guard(recordLock);
    received.clear();
}

std::vector<Received> takeRecord() {
    std::lock_guard<std::mutex> guard(recordLock);
    return received;
}

LRESULT CALLBACK testWindowProc(HWND window, UINT code, WPARAM wParam, LPARAM lParam) {
    if (code == WM_SETFOCUS || tagged(wParam)) record(window, code, wParam);
    if (tagged(wParam)) return 0;
    switch (code) {
    case kNestedLine:
        if (resumeBeforeNestedLine != nullptr) {
            EXPECT_EQ(KVO_OK, resumeBeforeNestedLine->ResumeApp(0, 0, 0, 0));
            resumeBeforeNestedLine = nullptr;
        }
        nestedState = 1;
        debuggeeLib->Debug(9, 9, 0, 0);
        nestedState = 2;
        return 0;
    case kCloseChannel:
        closeResult = debuggeeLib->CloseDebugChannel(0, 0, 0, 0);
        return 0;
    case kMarker:
        SetEvent(markerEvent);
        return 0;
    case kIdleMarker:
        SetTimer(window, kIdleTimer, USER_TIMER_MINIMUM, nullptr);
        return 0;
    case WM_TIMER:
        if (wParam != kIdleTimer) break;
        KillTimer(window, kIdleTimer);
        SetEvent(markerEvent);
        return 0;
    }
    return DefWindowProcA(window, code, wParam, lParam);
}

LRESULT CALLBACK recordingListBoxProc(HWND window, UINT code, WPARAM wParam, LPARAM lParam) {
    if (code == WM_SETFOCUS || tagged(wParam)) record(window, code, wParam);
    if (code == WM_SETFOCUS && resumeOnFocus != nullptr) {
        EXPECT_EQ(KVO_OK, resumeOnFocus->ResumeApp(0, 0, 0, 0));
        resumeOnFocus = nullptr;
    }
    if (tagged(wParam)) return 0;
    return CallWindowProcA(listBoxProc, window, code, wParam, lParam);
}

const char kWindowClass[] = "KvoPauseLoopTestWindow";

HWND makeWindow(const char* cls, DWORD style, HWND parent) {
    HWND w = CreateWindowExA(0, cls, "", style, 0, 0, 200, 100, parent, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(nullptr, w) << "cannot create a " << cls << " window: " << GetLastError();
    return w;
}

HWND makeListBox(DWORD style, HWND parent) {
    HWND w = makeWindow("ListBox", style, parent);
    listBoxProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordingListBoxProc)));
    return w;
}

// The handles of the host's windows. The front-end's thread keeps a copy: a message it
// posts after the host has destroyed a window is refused, where the host's own object
// might already be gone.
struct WindowHandles {
    HWND debug, firstChild, listBox, grandchild, popup, foreign;
};

// The host's windows, all created on the debuggee's thread: the debug window with a
// first child that is not a list box, its list box, a child of the list box, a pop-up it
// owns, and a foreign top-level window.
struct HostWindows : WindowHandles {
    HostWindows() {
        kvotest::registerTestWindowClass(kWindowClass, testWindowProc);
        debug = makeWindow(kWindowClass, WS_OVERLAPPEDWINDOW, nullptr);
        firstChild = makeWindow(kWindowClass, WS_CHILD | WS_VISIBLE, debug);
        listBox = makeListBox(WS_CHILD | WS_VISIBLE, debug);
        grandchild = makeWindow(kWindowClass, WS_CHILD | WS_VISIBLE, listBox);
        popup = makeWindow(kWindowClass, WS_POPUP, debug);
        foreign = makeWindow(kWindowClass, WS_OVERLAPPEDWINDOW, nullptr);
    }
    ~HostWindows() {
        DestroyWindow(foreign);
        DestroyWindow(popup);
        DestroyWindow(debug);
    }
    HostWindows(const HostWindows&) = delete;
    HostWindows& operator=(const HostWindows&) = delete;
};

void drainQueue() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

using WindowOf = HWND WindowHandles::*;

struct Post {
    WindowOf window;
    UINT code;
    bool passes;
    const char* what;
};

void postAll(const WindowHandles& w, const std::vector<Post>& posts, WPARAM firstTag) {
    WPARAM tag = firstTag;
    for (const Post& p : posts)
        PostMessageA(w.*p.window, p.code, tag++, 0);
}

// The front-end's channel and the host's thread (see channel_fixture.h).
class PauseLoop : public kvotest::DebuggeeChannelTest {
  protected:
    PauseLoop() : DebuggeeChannelTest("pause") {}
    void SetUp() override {
        DebuggeeChannelTest::SetUp();
        if (HasFatalFailure()) return;
        markerEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        clearRecord();
        nestedState = 0;
        closeResult = 99;
        resumeOnFocus = nullptr;
        resumeBeforeNestedLine = nullptr;
    }
    void TearDown() override {
        DebuggeeChannelTest::TearDown();
        CloseHandle(markerEvent);
    }

    // The host on its own thread: windows, registration, channel, a clean queue, then
    // `before` (e.g. messages posted ahead of the pause), then lines 1:1 (paused at, by
    // request) and 1:2, then `after`. Returns once the front-end reads the pause.
    void startHost(std::function<void(HostWindows&)> before,
                   std::function<void(KvoLibrary&, HostWindows&)> after = nullptr,
                   bool registerWindow = true) {
        ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
        startDebuggee([=](KvoLibrary& d) {
            debuggeeLib = &d;
            HostWindows w;
            if (registerWindow) {
                HostWindowRecord record(w.debug);
                EXPECT_EQ(KVO_OK, d.RegisterDebugWindow(record.bytes, 0, 0, 0));
            }
            if (!openAsDebuggee(d)) return;
            drainQueue();
            clearRecord();
            if (before) before(w);
            hostWindows = w;
            hostReady = true;
            d.Debug(1, 1, 0, 0);
            lineOneReturned = true;
            d.Debug(1, 2, 0, 0);
            if (after) after(d, w);
            d.CloseDebugChannel(0, 0, 0, 0);
            debuggeeLib = nullptr;
        });
        ASSERT_TRUE(waitForStatus(front, 1, 1, 1)) << describe(lineStatus(front));
        ASSERT_TRUE(waitUntil([&] { return hostReady.load(); }));
    }
    // Posts from the front-end's thread, then waits until the pause loop has dispatched a
    // marker posted after them: the queue keeps the order of posted messages.
    void postWhilePaused(const std::vector<Post>& posts, WPARAM firstTag) {
        postAll(hostWindows, posts, firstTag);
        PostMessageA(hostWindows.debug, kMarker, 0, 0);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(markerEvent, kvotest::kPatienceMs))
            << "the pause loop did not dispatch the marker";
    }
    // Waits until the pause loop has found its queue empty of posted messages and of quit.
    void waitForAnIdleQueue() {
        PostMessageA(hostWindows.debug, kIdleMarker, 0, 0);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(markerEvent, kvotest::kPatienceMs))
            << "the pause loop did not dispatch the timer";
    }
    // From the pause at 1:1: a pause request, then a window procedure whose line 9:9 takes
    // it and pauses inside the first pause. The front-end reads "paused at 9:9" as soon as
    // the line is reported, while only the outer pause holds `running` at 0; a resume made
    // then is the outer pause's, and the nested pause's entry clears it. So this waits for
    // the entry itself: the request it takes.
    void startNestedPause() {
        ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
        PostMessageA(hostWindows.debug, kNestedLine, 0, 0);
        waitUntil([&] {
            return nestedState == 2 ||
                   (kvo::loadShared(block->breakRequest) == 0 && waitForStatus(front, 1, 9, 9, 0));
        });
        ASSERT_EQ(1, nestedState.load()) << "the nested line did not pause";
        ASSERT_EQ(0, kvo::loadShared(block->breakRequest)) << "the nested pause has not begun";
        ASSERT_TRUE(waitForStatus(front, 1, 9, 9, 0)) << describe(lineStatus(front));
    }
    // The nested pause holds through an idle pass of its loop, and one resume ends both.
    void expectOneResumeEndsBoth() {
        ASSERT_NO_FATAL_FAILURE(waitForAnIdleQueue());
        EXPECT_EQ(1, nestedState.load()) << "the nested pause ended unresumed";
        EXPECT_FALSE(lineOneReturned.load());
        EXPECT_TRUE(waitForStatus(front, 1, 9, 9, 0)) << describe(lineStatus(front));
        EXPECT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
        ASSERT_TRUE(debuggee->join()) << "the outer pause outlived the resume";
        EXPECT_EQ(2, nestedState.load());
        EXPECT_TRUE(lineOneReturned.load());
        EXPECT_TRUE(waitForStatus(front, 2, 1, 2, 0)) << describe(lineStatus(front));
    }
    void expectDelivery(const std::vector<Received>& got, const WindowHandles& w,
                        const std::vector<Post>& posts, WPARAM firstTag) {
        WPARAM tag = firstTag;
        for (const Post& p : posts) {
            int seen = 0;
            for (const Received& r : got)
                if (r.wParam == tag && r.code == p.code && r.window == w.*p.window) ++seen;
            EXPECT_EQ(p.passes ? 1 : 0, seen)
                << p.what << (p.passes ? ": not dispatched" : ": dispatched");
            ++tag;
        }
    }

    WindowHandles hostWindows{}; // written by the host before hostReady
    std::atomic<bool> hostReady{false};
    std::atomic<bool> lineOneReturned{false};
};

TEST_F(PauseLoop, FilterLetsThroughWhatItsRulesAllowAndQuitEndsNothing) {
    const std::vector<Post> before = {
        {&HostWindows::debug, WM_KEYDOWN, false, "key down to the debug window"},
        {&HostWindows::listBox, WM_LBUTTONDOWN, true, "click to the list box"},
        {&HostWindows::grandchild, WM_LBUTTONDOWN, false, "click to the list box's child"},
        {&HostWindows::foreign, WM_LBUTTONDOWN, false, "click to a foreign window"},
        {&HostWindows::foreign, WM_MOUSEMOVE, true, "mouse move over a foreign window"},
        {&HostWindows::popup, WM_LBUTTONDOWN, true, "click to the owned pop-up"},
    };
    const std::vector<Post> during = {
        {&HostWindows::listBox, WM_CHAR, false, "character to the list box"},
        {&HostWindows::debug, WM_SYSKEYDOWN, false, "system key to the debug window"},
        {&HostWindows::debug, 0x109, true, "WM_UNICHAR to the debug window"},
        {&HostWindows::debug, WM_RBUTTONDBLCLK, true, "double click to the debug window"},
        {&HostWindows::firstChild, WM_NCLBUTTONDOWN, true, "non-client click to a child"},
        {&HostWindows::grandchild, WM_MOUSEMOVE, true, "mouse move over the list box's child"},
        {&HostWindows::grandchild, WM_MOUSEACTIVATE, false, "activation of the list box's child"},
        {&HostWindows::foreign, WM_NCMBUTTONDBLCLK, false, "non-client click to a foreign window"},
        {&HostWindows::foreign, WM_MOUSEWHEEL, true, "wheel over a foreign window"},
    };
    constexpr WPARAM kBefore = kTagBase + 0x100;
    constexpr WPARAM kDuring = kTagBase + 0x200;
    std::atomic<int> quitLeft{-1};
    HostWindows* seen = nullptr;
    std::vector<Received> got;
    startHost(
        [&](HostWindows& w) {
            postAll(w, before, kBefore);
            PostQuitMessage(3);
        },
        [&](KvoLibrary&, HostWindows& w) {
            got = takeRecord(); // before the windows go
            seen = &w;
            MSG msg;
            quitLeft = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) ? 1 : 0;
            // Compare while the handles are still alive.
            expectDelivery(got, w, before, kBefore);
            expectDelivery(got, w, during, kDuring);
            // The focus message comes at pause entry, before any posted message is taken.
            size_t focusAt = got.size(), firstPosted = got.size();
            bool otherChildFocused = false;
            for (size_t i = 0; i < got.size(); ++i) {
                const Received& r = got[i];
                if (r.code == WM_SETFOCUS && r.wParam == 0 && r.window == w.listBox &&
                    focusAt == got.size())
                    focusAt = i;
                if (tagged(r.wParam) && firstPosted == got.size()) firstPosted = i;
                if (r.code == WM_SETFOCUS && r.window != w.listBox) otherChildFocused = true;
            }
            EXPECT_LT(focusAt, got.size()) << "the list box had no WM_SETFOCUS";
            EXPECT_LT(focusAt, firstPosted) << "WM_SETFOCUS came after a posted message";
            EXPECT_FALSE(otherChildFocused) << "WM_SETFOCUS went to another window";
        });
    postWhilePaused(during, kDuring);
    waitForAnIdleQueue(); // the quit message has been taken
    EXPECT_EQ(1, lineStatus(front).state) << "a message ended the pause";
    EXPECT_FALSE(lineOneReturned.load());
    EXPECT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    ASSERT_TRUE(debuggee->join());
    EXPECT_NE(nullptr, seen);
    EXPECT_EQ(0, quitLeft.load()) << "WM_QUIT was left for the host's own loop";
}

TEST_F(PauseLoop, NestedPauseFromAWindowProcedureEndsWithTheOneResume) {
    ASSERT_NO_FATAL_FAILURE(startHost(nullptr));
    ASSERT_NO_FATAL_FAILURE(startNestedPause());
    expectOneResumeEndsBoth();
}

// The resume lands while the procedure runs, before its line pauses (made from the
// procedure, it cannot land anywhere else): it is the outer pause's, and the nested pause
// that the pending request then makes waits for a resume of its own, which ends both.
TEST_F(PauseLoop, ResumeBeforeTheNestedLinePausesIsNotTheNestedPausesResume) {
    resumeBeforeNestedLine = &front;
    ASSERT_NO_FATAL_FAILURE(startHost(nullptr));
    ASSERT_NO_FATAL_FAILURE(startNestedPause());
    EXPECT_EQ(nullptr, resumeBeforeNestedLine) << "the procedure did not resume";
    expectOneResumeEndsBoth();
}

TEST_F(PauseLoop, ChannelClosedFromAWindowProcedureEndsTheLoopWithoutTouchingTheBlock) {
    std::atomic<int> breakAfter{99};
    startHost(nullptr, [&](KvoLibrary& d, HostWindows&) { breakAfter = d.Break(0, 0, 0, 0); });
    PostMessageA(hostWindows.debug, kCloseChannel, 0, 0);
    ASSERT_TRUE(debuggee->join()) << "the pause did not end with the channel";
    EXPECT_EQ(KVO_OK, closeResult.load());
    EXPECT_EQ(KVO_CHANNEL_INACTIVE, breakAfter.load());
    EXPECT_EQ(0, block->active);
    EXPECT_EQ(0, block->running) << "the loop wrote to the block after its close";
    EXPECT_EQ(1, block->currentFile);
    EXPECT_EQ(1, block->currentLine); // 1:2 came after the close
    EXPECT_EQ(2, lineStatus(front).state);
}

HWND topLevelListBox = nullptr;

TEST_F(PauseLoop, WithNoDebugWindowNoFocusIsSentAndTopLevelWindowsCountAsOwn) {
    const std::vector<Post> during = {
        {&HostWindows::foreign, WM_LBUTTONDOWN, true, "click to a top-level window"},
        {&HostWindows::debug, WM_NCRBUTTONDOWN, true, "click to the unregistered window"},
        {&HostWindows::listBox, WM_LBUTTONDOWN, false, "click to a child"},
        {&HostWindows::popup, WM_MBUTTONUP, false, "click to an owned pop-up"},
        {&HostWindows::foreign, WM_KEYUP, false, "key up to a top-level window"},
    };
    constexpr WPARAM kDuring = kTagBase + 0x300;
    std::vector<Received> got;
    startHost(
        [&](HostWindows&) {
            // The one list box a search from the null window would find: a top-level one.
            topLevelListBox = makeListBox(WS_OVERLAPPED, nullptr);
            drainQueue();
            clearRecord();
        },
        [&](KvoLibrary&, HostWindows& w) {
            got = takeRecord();
            expectDelivery(got, w, during, kDuring);
            for (const Received& r : got)
                EXPECT_NE(static_cast<UINT>(WM_SETFOCUS), r.code)
                    << "a focus message went to " << r.window;
            DestroyWindow(topLevelListBox);
        },
        false);
    postWhilePaused(during, kDuring);
    EXPECT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    ASSERT_TRUE(debuggee->join());
}

TEST(DebugWindow, FirstNonNullRegistrationStaysAndGetsTheFocusStep) {
    const std::string name = kvotest::uniqueChannelName("register");
    KvoLibrary front;
    ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, name.c_str(), 0, 0));
    clearRecord();
    std::atomic<bool> paused{false};
    DebuggeeThread debuggee([&](KvoLibrary& d) {
        HostWindows first, second;
        const HostWindowRecord none(nullptr), a(first.debug), b(second.debug);
        EXPECT_EQ(KVO_OK, d.RegisterDebugWindow(none.bytes, 0, 0, 0)); // no channel needed
        EXPECT_EQ(KVO_OK, d.RegisterDebugWindow(a.bytes, 0, 0, 0));
        EXPECT_EQ(KVO_WINDOW_REGISTERED, d.RegisterDebugWindow(b.bytes, 0, 0, 0));
        EXPECT_EQ(KVO_WINDOW_REGISTERED, d.RegisterDebugWindow(none.bytes, 0, 0, 0));
        if (d.OpenDebugChannel(0, name.c_str(), 0, 0) != KVO_OK) return;
        drainQueue();
        clearRecord();
        paused = true;
        EXPECT_EQ(KVO_OK, d.Break(0, 0, 0, 0));
        int firstFocused = 0, secondFocused = 0;
        for (const Received& r : takeRecord()) {
            if (r.code != WM_SETFOCUS) continue;
            if (r.window == first.listBox) ++firstFocused;
            if (r.window == second.listBox) ++secondFocused;
        }
        EXPECT_EQ(1, firstFocused);
        EXPECT_EQ(0, secondFocused);
        d.CloseDebugChannel(0, 0, 0, 0);
    });
    ASSERT_TRUE(waitUntil([&] { return paused && lineStatus(front).state == 1; }));
    EXPECT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    EXPECT_TRUE(debuggee.join());
    front.CloseDebugChannel(0, 0, 0, 0);
}

TEST_F(PauseLoop, ResumeBeforeTheFirstTestEndsThePauseWithoutTakingAMessage) {
    // The front-end's resume lands between the entry writes and the first test of the
    // signal: made from the list box's focus handler, it cannot land anywhere else.
    constexpr WPARAM kTag = kTagBase + 0x400;
    std::atomic<int> leftInQueue{-1};
    std::vector<Received> got;
    resumeOnFocus = &front;
    ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    startDebuggee([&](KvoLibrary& d) {
        HostWindows w;
        HostWindowRecord record(w.debug);
        EXPECT_EQ(KVO_OK, d.RegisterDebugWindow(record.bytes, 0, 0, 0));
        if (!openAsDebuggee(d)) return;
        drainQueue();
        clearRecord();
        PostMessageA(w.debug, WM_MOUSEMOVE, kTag, 0);
        d.Debug(1, 1, 0, 0);
        got = takeRecord();
        MSG msg;
        leftInQueue = PeekMessageA(&msg, w.debug, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE) &&
                      msg.wParam == kTag;
        d.CloseDebugChannel(0, 0, 0, 0);
    });
    ASSERT_TRUE(debuggee->join()) << "the pause did not end on the early resume";
    EXPECT_EQ(nullptr, resumeOnFocus) << "no focus message reached the list box";
    EXPECT_EQ(1, leftInQueue.load()) << "the pause took a message although resumed";
    for (const Received& r : got)
        EXPECT_FALSE(tagged(r.wParam)) << "dispatched " << r.code;
    EXPECT_EQ(1, block->running);
    EXPECT_EQ(1, block->resumeSignal); // left set until the next pause
}

} // namespace
