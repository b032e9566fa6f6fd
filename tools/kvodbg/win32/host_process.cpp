/*
 * Tells whether this process has a running child by comparing its own id with the parent id of
 * each process in a system snapshot; any child counts, not only the host.
 */
#include "kvodbg/win32/host_process.h"

#include <windows.h>
#include <tlhelp32.h>

namespace kvodbg {

bool childProcessRuns() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return true; // cannot tell: assume it runs
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    const DWORD self = GetCurrentProcessId();
    for (BOOL ok = Process32First(snapshot, &entry); ok && !found;
         ok = Process32Next(snapshot, &entry))
        found = entry.th32ParentProcessID == self;
    CloseHandle(snapshot);
    return found;
}

} // namespace kvodbg
