#include "kvodbg/session/win32/desktop_start.h"

#include <windows.h>

namespace kvodbg {
namespace {

// The platform's own wait for a desktop process it starts is 10 s; a loaded machine may
// take longer to finish that start.
constexpr DWORD kDesktopStartWaitMs = 20000;

HANDLE desktopThread = nullptr;

DWORD WINAPI openDesktop(void*) {
    GetDesktopWindow(); // makes the desktop's process, under Wine, and waits for it
    return 0;
}

} // namespace

void startDesktopInBackground() {
    if (!desktopThread) desktopThread = CreateThread(nullptr, 0, openDesktop, nullptr, 0, nullptr);
}

void finishDesktopStart() {
    if (!desktopThread) return;
    WaitForSingleObject(desktopThread, kDesktopStartWaitMs);
    CloseHandle(desktopThread);
    desktopThread = nullptr;
}

} // namespace kvodbg
