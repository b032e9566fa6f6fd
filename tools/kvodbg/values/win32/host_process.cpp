/*
 * Finds the launched host in a snapshot of the running processes and then watches it through an
 * open handle. find has to run before ended can tell anything; until then the host counts as
 * running.
 */
#include "kvodbg/values/win32/host_process.h"

#include <tlhelp32.h>

#include "common/text.h"

namespace kvodbg {

void HostProcess::find(const std::string& program) {
    // Closes the handle of an earlier launch and clears gone_, so that the early return below
    // leaves the host taken to run.
    forget();
    const size_t slash = kvotools::findLastChar(program, "/\\");
    const std::string image = slash == std::string::npos ? program : program.substr(slash + 1);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return; // cannot tell: taken to run
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    bool found = false;
    for (BOOL ok = Process32First(snapshot, &entry); ok && !found;
         ok = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID != self || lstrcmpiA(entry.szExeFile, image.c_str()) != 0)
            continue;
        found = true;
        // SYNCHRONIZE is the right that waiting on the handle needs.
        process_ = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        if (process_) id_ = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    gone_ = !found; // one found but not opened cannot be watched: taken to run
}

bool HostProcess::ended() const {
    if (gone_) return true;
    // A timeout of 0 polls without blocking.
    return process_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
}

void HostProcess::forget() {
    if (process_) CloseHandle(process_);
    process_ = nullptr;
    id_ = 0;
    gone_ = false;
}

} // namespace kvodbg
