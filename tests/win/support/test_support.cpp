/*
 * Gives the tests access to a channel's named objects, bounded waits, and children that run this
 * same program. Static ChildModeRegistration objects fill a map before main starts. ChildProcess
 * launches the program with the line from childCommandLine, and main in the new process looks the
 * mode up in its own copy of that map and returns the mode's result as the exit code.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string.h>

#include "channel/channel_name.h"

namespace kvotest {

std::string uniqueChannelName(const char* tag) {
    static LONG counter = 0;
    // The process id separates programs running in parallel; the interlocked count separates calls
    // within one, from whatever thread they come.
    return std::string("kvotest-") + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(InterlockedIncrement(&counter));
}

BlockView::BlockView(const std::string& channelName) {
    char name[kvo::kObjectNameBufferSize];
    // Each early return leaves block_ null, so ok() is false; the destructor releases whatever was
    // opened until then.
    if (!kvo::buildObjectName(kvo::kMappingNamePrefix, channelName.c_str(), name)) return;
    mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping_ == nullptr) return;
    block_ = static_cast<kvo::DebugChannelBlock*>(
        MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(kvo::DebugChannelBlock)));
}

BlockView::~BlockView() {
    if (block_ != nullptr) UnmapViewOfFile(block_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
}

HeldChannelLock::HeldChannelLock(const std::string& channelName) {
    char name[kvo::kObjectNameBufferSize];
    if (!kvo::buildObjectName(kvo::kMutexNamePrefix, channelName.c_str(), name)) return;
    mutex_ = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
    if (mutex_ == nullptr) return;
    const DWORD wait = WaitForSingleObject(mutex_, kPatienceMs);
    // An abandoned mutex, whose owner ended without releasing it, is owned after the wait as well
    // and has to be released like any other.
    held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

HeldChannelLock::~HeldChannelLock() {
    // A mutex can be released only by the thread that took it, so this object must be destroyed on
    // the thread that made it.
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
}

bool waitUntil(const std::function<bool()>& cond, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (cond()) return true;
        // The unsigned difference holds across a wrap of the tick count: from 0xFFFFFFF0 to 0x10
        // is 32 ms. The last call of cond catches a state reached during the final sleep.
        if (GetTickCount() - start >= timeoutMs) return cond();
        Sleep(1);
    }
}

static std::map<std::string, ChildMode>& childModes() {
    // Built on first use, because registrations in other source files may run before this file's
    // own statics are set up.
    static std::map<std::string, ChildMode> modes;
    return modes;
}

ChildModeRegistration::ChildModeRegistration(const char* name, ChildMode mode) {
    childModes()[name] = mode;
}

std::string childCommandLine(const char* mode, const std::vector<std::string>& args) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string cmd = std::string("\"") + path + "\" --child " + mode;
    for (const std::string& a : args)
        cmd += " \"" + a + "\"";
    return cmd;
}

ChildProcess::ChildProcess(const char* mode, const std::vector<std::string>& args) {
    std::string cmd = childCommandLine(mode, args);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &info_)) {
        ADD_FAILURE() << "cannot start child " << mode << ": error " << GetLastError();
        // A zeroed info_ makes started() false, and wait() and the destructor check for the null
        // handle.
        info_ = PROCESS_INFORMATION{};
    }
}

ChildProcess::~ChildProcess() {
    if (info_.hProcess == nullptr) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 99);
        // TerminateProcess only starts the ending; the wait lets the child be gone before the test
        // goes on.
        WaitForSingleObject(info_.hProcess, kPatienceMs);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

DWORD ChildProcess::wait(DWORD timeoutMs) {
    if (info_.hProcess == nullptr) return STILL_ACTIVE;
    if (WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

// Creating an event whose name exists opens the existing one, so test and child may construct
// theirs in either order.
NamedEvent::NamedEvent(const std::string& name)
    : event_(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
NamedEvent::~NamedEvent() {
    CloseHandle(event_);
}
void NamedEvent::set() {
    SetEvent(event_);
}
bool NamedEvent::wait(DWORD timeoutMs) {
    return WaitForSingleObject(event_, timeoutMs) == WAIT_OBJECT_0;
}

} // namespace kvotest

// Runs the tests, or, as "--child MODE ARGS...", one child mode of this program.
int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "--child") == 0) {
        auto& modes = kvotest::childModes();
        auto it = modes.find(argv[2]);
        if (it == modes.end()) return 98;
        // For "--child raise_and_idle x" the mode gets {"x"}; with nothing after the mode, it gets
        // an empty list.
        return it->second(std::vector<std::string>(argv + 3, argv + argc));
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
