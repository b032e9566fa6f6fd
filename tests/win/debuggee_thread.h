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
    // script runs on the new thread with the debuggee's own copy of the plug-in loaded.
    explicit DebuggeeThread(std::function<void(KvoLibrary&)> script) : script_(std::move(script)) {
        thread_ = CreateThread(nullptr, 0, &DebuggeeThread::run, this, 0, nullptr);
    }
    ~DebuggeeThread() {
        if (!join(10000)) {
            ADD_FAILURE() << "the debuggee thread did not end within 10 s";
            TerminateThread(thread_, 1);
        }
        CloseHandle(thread_);
    }
    DebuggeeThread(const DebuggeeThread&) = delete;
    DebuggeeThread& operator=(const DebuggeeThread&) = delete;

    bool join(DWORD timeoutMs) { return WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0; }
    bool finished() const { return finished_.load(); }

  private:
    static DWORD WINAPI run(void* self) {
        DebuggeeThread* t = static_cast<DebuggeeThread*>(self);
        {
            KvoLibrary lib(kDebuggeeDll);
            t->script_(lib);
        }
        t->finished_ = true;
        return 0;
    }

    std::function<void(KvoLibrary&)> script_;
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
                          DWORD timeoutMs = 5000) {
    return waitUntil(
        [&] {
            const KvoLineStatus s = lineStatus(lib);
            return s.state == state && s.file == file && s.line == line;
        },
        timeoutMs);
}

inline std::string describe(const KvoLineStatus& s) {
    return "state " + std::to_string(s.state) + " at " + std::to_string(s.file) + ":" +
           std::to_string(s.line);
}

} // namespace kvotest
