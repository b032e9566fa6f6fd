// The test copy of the plug-in, kvodebug_faults.ovx: the same library with its fault-
// injection points live (src/common/fault_point.h). A test sets what happens at each
// point, which runs on the thread that reaches it, so a race is played out in a known order
// instead of waited for. Its waits that only guard against a peer that never acts (the
// pause loop's idle wait, the launcher's lock wait after the debuggee's exit) have no end,
// so a test whose outcome they would cover fails instead of passing.
#pragma once

#include <windows.h>

#include <functional>

#include "common/fault_point.h"
#include "kvo_library.h"
#include "test_support.h"

namespace kvotest {

class FaultLibrary : public KvoLibrary {
  public:
    FaultLibrary() : KvoLibrary(kFaultsDll) {
        setHook_ = reinterpret_cast<kvo::SetFaultHookFn>(
            reinterpret_cast<void*>(find(kvo::kSetFaultHookName)));
        if (setHook_ != nullptr) setHook_(&callHook, this);
    }
    ~FaultLibrary() {
        if (setHook_ != nullptr) setHook_(nullptr, nullptr);
    }
    FaultLibrary(const FaultLibrary&) = delete;
    FaultLibrary& operator=(const FaultLibrary&) = delete;
    bool hooked() const { return setHook_ != nullptr; }
    std::function<void(int point)> onPoint = [](int) {};

  private:
    static void callHook(int point, void* self) {
        static_cast<FaultLibrary*>(self)->onPoint(point);
    }
    kvo::SetFaultHookFn setHook_ = nullptr;
};

// A manual-reset event of this process.
class Signal {
  public:
    Signal() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Signal() { CloseHandle(event_); }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void set() { SetEvent(event_); }
    void reset() { ResetEvent(event_); }
    bool wait(DWORD timeoutMs = kPatienceMs) { return WaitForSingleObject(event_, timeoutMs) == 0; }
    bool isSet() { return wait(0); }

  private:
    HANDLE event_;
};

} // namespace kvotest
