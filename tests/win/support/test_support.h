// Helpers shared by the Windows tests: unique channel names, a raw view of a channel's
// block by name, child processes that are this test program run again in a named mode,
// and bounded waits.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "channel/channel_block.h"

namespace kvotest {

// A channel name no other test (in this or a parallel test program) uses.
std::string uniqueChannelName(const char* tag);

// The test's own mapping of a channel's shared block, opened by the channel name.
class BlockView {
  public:
    explicit BlockView(const std::string& channelName);
    ~BlockView();
    BlockView(const BlockView&) = delete;
    BlockView& operator=(const BlockView&) = delete;
    bool ok() const { return block_ != nullptr; }
    kvo::DebugChannelBlock* operator->() const { return block_; }
    kvo::DebugChannelBlock& operator*() const { return *block_; }

  private:
    HANDLE mapping_ = nullptr;
    kvo::DebugChannelBlock* block_ = nullptr;
};

// The channel's lock, taken by name on the test's own thread. The front-end's calls made on
// this thread still go through (the lock is a mutex, and a thread may take its own mutex
// again), but the debuggee cannot report its next line until the lock is let go: what a
// front-end call has just written stays as it is for a check made while this is held.
class HeldChannelLock {
  public:
    explicit HeldChannelLock(const std::string& channelName);
    ~HeldChannelLock();
    HeldChannelLock(const HeldChannelLock&) = delete;
    HeldChannelLock& operator=(const HeldChannelLock&) = delete;
    bool ok() const { return held_; }

  private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

// How long a test waits for a state that a working library reaches at once. Only a fault
// takes this long: the bound is there so that a hung case fails instead of hanging the run,
// and it is generous so that a loaded machine never trips it.
constexpr DWORD kPatienceMs = 20000;

// Polls cond every millisecond until it holds or timeoutMs has passed.
bool waitUntil(const std::function<bool()>& cond, DWORD timeoutMs = kPatienceMs);

// A child mode: int mode(const std::vector<std::string>& args), its result the exit code.
using ChildMode = int (*)(const std::vector<std::string>& args);
struct ChildModeRegistration {
    ChildModeRegistration(const char* name, ChildMode mode);
};
#define KVO_CHILD_MODE(name)                                                                       \
    static int childMode_##name(const std::vector<std::string>& args);                             \
    static ::kvotest::ChildModeRegistration childModeRegistration_##name(#name, childMode_##name); \
    static int childMode_##name(const std::vector<std::string>& args)

// The command line that runs this test program in a child mode.
std::string childCommandLine(const char* mode, const std::vector<std::string>& args = {});

// This test program started again in a child mode; killed if still running at the end.
class ChildProcess {
  public:
    ChildProcess(const char* mode, const std::vector<std::string>& args = {});
    ~ChildProcess();
    bool started() const { return info_.hProcess != nullptr; }
    DWORD id() const { return info_.dwProcessId; }
    HANDLE handle() const { return info_.hProcess; }
    // The exit code, or STILL_ACTIVE when it has not ended within timeoutMs.
    DWORD wait(DWORD timeoutMs = kPatienceMs);

  private:
    PROCESS_INFORMATION info_{};
};

// A named manual-reset event, for handshakes between a test and its child. A named event
// lives only while some handle holds it, so a set() made before the other side has opened it
// is lost: each side holds its events from before the handshake can start until its end.
class NamedEvent {
  public:
    explicit NamedEvent(const std::string& name);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    void set();
    bool wait(DWORD timeoutMs = kPatienceMs);

  private:
    HANDLE event_;
};

} // namespace kvotest
