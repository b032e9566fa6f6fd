// The debuggee side of a protocol test: a thread of its own (the channel lock belongs to a
// thread, and the thread that pauses must own the windows it pumps) that runs a script
// function against the second copy of the plug-in. Joining is bounded: a debuggee that is
// still held when the test ends is a failure, never a hung run.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <string>

#include "kvo_library.h"
#include "test_support.h"

namespace kvotest {

class DebuggeeThread {
  public:
    // script runs on the new thread with the debuggee's own copy of the plug-in loaded
    // (the second copy, or the test copy kFaultsDll where a test needs its fault points).
    explicit DebuggeeThread(std::function<void(KvoLibrary&)> script, const char* dll = kDebuggeeDll)
        : script_(std::move(script)), dll_(dll) {
        thread_ = CreateThread(nullptr, 0, &DebuggeeThread::run, this, 0, nullptr);
    }
    ~DebuggeeThread() {
        if (!join(kPatienceMs)) {
            ADD_FAILURE() << "the debuggee thread did not end within " << kPatienceMs << " ms";
            TerminateThread(thread_, 1);
        }
        CloseHandle(thread_);
    }
    DebuggeeThread(const DebuggeeThread&) = delete;
    DebuggeeThread& operator=(const DebuggeeThread&) = delete;

    bool join(DWORD timeoutMs = kPatienceMs) {
        return WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0;
    }
    bool finished() const { return finished_.load(); }

  private:
    static DWORD WINAPI run(void* self) {
        DebuggeeThread* t = static_cast<DebuggeeThread*>(self);
        {
            KvoLibrary lib(t->dll_);
            t->script_(lib);
        }
        t->finished_ = true;
        return 0;
    }

    std::function<void(KvoLibrary&)> script_;
    const char* dll_;
    std::atomic<bool> finished_{false};
    HANDLE thread_ = nullptr;
};

// The host's window record: only the handle at byte offset 52 is read.
struct HostWindowRecord {
    explicit HostWindowRecord(HWND window) {
        memset(bytes, 0xCD, sizeof bytes);
        const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
        memcpy(bytes + KVO_WINDOW_RECORD_HANDLE_OFFSET, &handle, sizeof handle);
    }
    unsigned char bytes[64];
};

inline KvoLineStatus lineStatus(const KvoLibrary& lib) {
    KvoLineStatus s{-9, -9, -9};
    lib.GetCurrentLine(&s, 0, 0, 0);
    return s;
}

// Waits until the front-end reads this state at file:line.
inline bool waitForStatus(const KvoLibrary& lib, int32_t state, int32_t file, int32_t line,
                          DWORD timeoutMs = kPatienceMs) {
    return waitUntil(
        [&] {
            const KvoLineStatus s = lineStatus(lib);
            return s.state == state && s.file == file && s.line == line;
        },
        timeoutMs);
}

// A window class of the test's own; registering it again fails harmlessly.
inline void registerTestWindowClass(const char* className, WNDPROC procedure) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className;
    RegisterClassA(&wc);
}

// The host's top-level window, of a class of the test's own, made on the calling thread (the
// debuggee's, so that its pause loop dispatches the window's messages).
inline HWND makeHostWindow(const char* className, WNDPROC procedure) {
    registerTestWindowClass(className, procedure);
    HWND window = CreateWindowExA(0, className, "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(nullptr, window) << "cannot create a " << className << " window: " << GetLastError();
    return window;
}

// Proof that a pause holds the script through many passes of its loop: a message-only
// window made on the debuggee's thread, and a timer that the front-end starts on it. Only a
// message loop on the debuggee's thread dispatches the timer's messages, and the platform
// makes one only for a queue with nothing else in it, so while the script is held there
// each tick is an idle pass of the pause loop. Once the ticks asked for have come, a check
// made right after can rely on the loop having gone round that often, however slow the
// machine, and a loop that ends on its own after a few passes is caught.
class MessageProbe {
  public:
    MessageProbe() : done_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    ~MessageProbe() { CloseHandle(done_); }
    MessageProbe(const MessageProbe&) = delete;
    MessageProbe& operator=(const MessageProbe&) = delete;

    // The window, for the scope of the debuggee's script: made and destroyed on its thread.
    class Window {
      public:
        explicit Window(MessageProbe& probe) : probe_(probe) {
            static const char kClass[] = "KvoTestMessageProbe";
            registerTestWindowClass(kClass, procedure);
            HWND window = CreateWindowExA(0, kClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          GetModuleHandleA(nullptr), nullptr);
            EXPECT_NE(nullptr, window) << "cannot create the probe window: " << GetLastError();
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&probe));
            probe_.window_ = window;
        }
        ~Window() { DestroyWindow(probe_.window_.exchange(nullptr)); }
        Window(const Window&) = delete;
        Window& operator=(const Window&) = delete;

      private:
        static LRESULT CALLBACK procedure(HWND window, UINT code, WPARAM wParam, LPARAM lParam) {
            auto probe = reinterpret_cast<MessageProbe*>(GetWindowLongPtrA(window, GWLP_USERDATA));
            if (code == kStartMessage) {
                SetTimer(window, kTimer, USER_TIMER_MINIMUM, nullptr);
                return 0;
            }
            if (code == WM_TIMER && wParam == kTimer) {
                if (--probe->ticksLeft_ <= 0) {
                    KillTimer(window, kTimer);
                    SetEvent(probe->done_);
                }
                return 0;
            }
            return DefWindowProcA(window, code, wParam, lParam);
        }
        MessageProbe& probe_;
    };

    // From the front-end's thread: true once the debuggee's thread has dispatched `ticks`
    // of the probe's timer messages, started now.
    bool heldThrough(int ticks, DWORD timeoutMs = kPatienceMs) {
        HWND window = window_.load();
        ticksLeft_ = ticks;
        if (window == nullptr || !PostMessageA(window, kStartMessage, 0, 0)) return false;
        return WaitForSingleObject(done_, timeoutMs) == WAIT_OBJECT_0;
    }

  private:
    static constexpr UINT kStartMessage = WM_APP + 0x3A;
    static constexpr UINT_PTR kTimer = 0x3A;
    HANDLE done_;
    std::atomic<int> ticksLeft_{0};
    std::atomic<HWND> window_{nullptr};
};

inline std::string describe(const KvoLineStatus& s) {
    return "state " + std::to_string(s.state) + " at " + std::to_string(s.file) + ":" +
           std::to_string(s.line);
}

} // namespace kvotest
