// Watching the host's process, which the plug-in starts and keeps to itself.
#pragma once

#include <windows.h>

#include <string>

namespace kvodbg {

// The one process that the session's DebugExec started: found right after the launch by
// its image name among this process's children, then watched through its own handle. Only
// that process counts: at a terminal the platform may start other children of ours (the
// console host), which say nothing about the script.
class HostProcess {
  public:
    HostProcess() = default;
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;
    ~HostProcess() { forget(); }

    // Looks for the child of this process that runs `program` (a path; its last part is
    // compared, ignoring case). Call it once DebugExec has returned: the host has been
    // created by then, so a host that is not found has already ended.
    void find(const std::string& program);
    // True once the host is known to have ended (or was never there to be found). When
    // the process list cannot be read, the host is taken to run.
    bool ended() const;
    // The host's handle for waits, or null when it is not watched.
    HANDLE handle() const { return process_; }
    DWORD id() const { return id_; }
    void forget();

  private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    bool gone_ = false; // not found after the launch
};

} // namespace kvodbg
