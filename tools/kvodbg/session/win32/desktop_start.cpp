#include "kvodbg/session/win32/desktop_start.h"

#include <windows.h>

namespace kvodbg {
namespace {

DWORD WINAPI openDesktop(void*) {
    GetDesktopWindow(); // makes the desktop's process, under Wine, and waits for it
    return 0;
}

} // namespace

void startDesktopInBackground() {
    HANDLE thread = CreateThread(nullptr, 0, openDesktop, nullptr, 0, nullptr);
    if (thread) CloseHandle(thread);
}

} // namespace kvodbg
