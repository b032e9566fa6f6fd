// The debuggee's hook: registering the debug window, the per-line report, and the pause
// loop that holds the script's thread while its windows stay alive.
#include <string.h>
#include <windows.h>

#include "channel/channel_block.h"
#include "channel/line_hook.h"
#include "channel/message_filter.h"
#include "channel/pause_depth.h"
#include "channel/win32/channel_events.h"
#include "channel/win32/channel_lock.h"
#include "channel/win32/channel_state.h"
#include "common/fault_point.h"
#include "kvodebug.h"

namespace kvo {
namespace {

// The longest the loop goes without looking at the resume flag: a front-end that only
// writes the flag, and never sets the resume event, is seen within this time. In the test
// copy only the event (or input, or a close) ends the wait, so that a test sees a lost
// wake-up instead of the poll covering it.
constexpr DWORD kIdleWaitMs = kFaultPointsLive ? INFINITE : 10;

WindowValue parentOfWindow(WindowValue window, void*) {
    return reinterpret_cast<WindowValue>(GetParent(reinterpret_cast<HWND>(window)));
}

// True while the channel this pause began on is still this process's open channel. A
// window procedure that the loop dispatches may close it (and even open another): from
// then on the old view is unmapped and must not be read or written. Handles and view
// addresses cannot tell, since a reopening gets the freed ones back; the generation can.
bool sameChannel(uint32_t generation) {
    return channelState.generation == generation;
}

// Gives the debug window's list box the focus message. With no debug window registered
// nothing is sent: a search under the null window would roam over every top-level window
// of the desktop, other processes' included.
void focusListBox() {
    if (channelState.debugWindow == nullptr) return;
    HWND listBox = FindWindowExA(channelState.debugWindow, nullptr, "ListBox", nullptr);
    if (listBox != nullptr) SendMessageA(listBox, WM_SETFOCUS, 0, 0);
}

} // namespace
} // namespace kvo

using namespace kvo;

extern "C" int32_t KVO_CALL RegisterDebugWindow(const void* windowRecord, int32_t, int32_t,
                                                int32_t) {
    if (channelState.debugWindow != nullptr) return KVO_ALREADY;
    uint32_t handle;
    memcpy(&handle, static_cast<const char*>(windowRecord) + KVO_WINDOW_RECORD_HANDLE_OFFSET,
           sizeof handle);
    // A null handle registers nothing; a later call may still register a window.
    channelState.debugWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
    return KVO_OK;
}

/*
 * Runs once per executed script line, so it takes the lock once and does nothing else of
 * the platform. `active` is read first without the lock: it only ever falls to 0, and a
 * line reported just as the front-end closes is harmless (it lands in a block nobody reads
 * any more). A process without an open channel has no block to look at: it returns at once.
 */
extern "C" int32_t KVO_CALL Debug(int32_t file, int32_t line, int32_t, int32_t) {
    if (!channelOpen()) return KVO_OK;
    DebugChannelBlock& block = openBlock();
    if (loadShared(block.active) == 0) return KVO_OK;
    bool pause;
    {
        ChannelLock lock(channelState.mutex);
        pause = recordLineAndCheckPause(block, file, line);
    }
    if (pause) Break(0, 0, 0, 0); // the lock is given back first: Break pumps and waits
    return KVO_OK;
}

/*
 * Holds the script's thread until the front-end sets `resumeSignal` or the channel turns
 * inactive. Only the three entry writes are made under the lock; `active` and
 * `resumeSignal` are read without it, afresh each time, since the front-end writes them
 * while this loop runs, and the final `running` = 1 is a single store.
 *
 * An empty queue is waited out on the resume event, on new input, or for 10 ms at most.
 * The flag alone decides: the event only cuts the wait short. A resume is never lost
 * between the last test of the flag and the wait, since the front-end writes the flag
 * before it sets the event and a set event stays set until a wait takes it; and a set
 * left over from an earlier pause (or a peer's stray one) costs one more pass, no more.
 *
 * A window procedure dispatched here may report lines itself and pause again inside this
 * pause, up to KVO_PAUSE_DEPTH_MAX levels; the resume that ends the inner pause leaves
 * `resumeSignal` set, so this loop ends at its next test as well: one resume ends both. A
 * resume that lands while the procedure runs, before its line pauses, is this pause's; the
 * inner pause's entry clears it like any other, and the inner pause waits for its own. A
 * procedure may also close the channel: then the loop ends at once and the unmapped block
 * is not touched again, even when another channel is open by then.
 */
extern "C" int32_t KVO_CALL Break(int32_t, int32_t, int32_t, int32_t) {
    if (!channelOpen()) return KVO_NOTHING;
    HANDLE mutex = channelState.mutex;
    DebugChannelBlock* block = &openBlock();
    const uint32_t generation = channelState.generation;
    if (loadShared(block->active) == 0) return KVO_NOTHING;
    // Too deep: the line stays reported and a pending request stays pending for the first
    // line that may pause; nothing of the block changes.
    if (!PauseLevel::roomForOneMore()) return KVO_OK;
    PauseLevel level;
    {
        ChannelLock lock(mutex);
        enterPause(*block);
        // Inside the locked section, after the writes: a front-end that wakes reads the
        // pause, and a resume (which forgets the signal under the lock) cannot come between
        // the writes and the signal and leave a stop signalled that is already over.
        signalPaused();
    }
    reachFaultPoint(kPauseEntered);

    focusListBox(); // synchronous: the list box's procedure may run anything, even a close
    if (!sameChannel(generation)) return KVO_OK;

    if (loadShared(block->resumeSignal) == 0) {
        const WindowValue debugWindow = reinterpret_cast<WindowValue>(channelState.debugWindow);
        for (;;) {
            if (loadShared(block->active) == 0) break;
            MSG msg;
            if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                waitForResumeOrInput(kIdleWaitMs);
            } else if (messagePasses(msg.message, reinterpret_cast<WindowValue>(msg.hwnd),
                                     debugWindow, parentOfWindow, nullptr)) {
                // WM_QUIT is dispatched like the rest and ends nothing; no message does.
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
                if (!sameChannel(generation)) return KVO_OK;
            }
            if (loadShared(block->resumeSignal) != 0) break;
        }
    }
    storeShared(block->running, 1);
    return KVO_OK;
}
