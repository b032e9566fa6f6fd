// What the debug adapter needs of a debugging session, as a small interface: the adapter's
// protocol logic (adapter.cpp) is platform-free and tested natively against a fake;
// the real one (win32/plugin_backend.cpp) drives the session core and the plug-in. All text
// crossing it is UTF-8; paths are in the form the client used for the launch's program.
#pragma once

#include <string>
#include <vector>

#include "common/actions_block.h"
#include "common/log_message.h"
#include "kvodbg/dap/launch_arguments.h"
#include "kvodbg/session/session_events.h"
#include "kvodbg/values/host_questions.h"

namespace kvodbg {

// Whether the host's exit code can be told: the host may close its side of the channel a
// moment before its process ends, and the adapter does not wait for that on its loop.
enum class ExitStatus {
    Known,   // code holds it
    Pending, // the process is still ending: ask again (the transport wakes on its end)
    Unknown  // it cannot be known (no process, or it did not end within the backend's bound)
};

struct ScriptFile {
    std::string name; // the file's name, for display
    std::string path; // where the file really is
};

// The script's values come through HostQuestions, in UTF-8 as everything here.
class DapBackend : public HostQuestions {
  public:
    virtual ~DapBackend() = default;

    // Instruments the script and creates the channel; on failure leaves nothing behind.
    virtual bool prepare(const LaunchArguments& arguments, std::string& error) = 0;
    // Starts the host; with stopOnEntry it stops at the first reported line.
    virtual bool start(bool stopOnEntry, std::string& error) = 0;

    // The script's files by file index (a file included twice has two indexes).
    virtual std::vector<ScriptFile> files() = 0;
    virtual std::vector<std::string> sourceLines(int file) = 0;
    // Lines here are lines of the source (from 0), whatever line indexes the host reports.
    virtual std::vector<bool> reportedLines(int file) = 0;
    // The file indexes of a path the client names; empty when it is no file of the script.
    virtual std::vector<int> filesAt(const std::string& path) = 0;

    // Breakpoint slots: freeSlot() is -1 when all are in use; lines count from 0.
    virtual int freeSlot() = 0;
    virtual bool setSlot(int slot, int file, int line) = 0;
    virtual void clearSlot(int slot) = 0;
    // What a host of version 2 decides at each line (kvodebug_values.h): the actions block,
    // in force from the host's next line (from its first when written before the start).
    // Lines count from 0. False, with why, when it cannot hold them.
    virtual bool setActions(uint32_t flags, const std::vector<kvotools::Action>& actions,
                            std::string& error) = 0;

    // Run control: false when the host is not paused.
    virtual bool resume(bool step) = 0;
    virtual bool requestPause() = 0;
    virtual SessionEvent poll() = 0;
    virtual bool exceptionInfo(std::string& name, std::string& address) = 0;
    // The host's exit code once its process has ended; never waits.
    virtual ExitStatus exitStatus(long long& code) = 0;
    // What the host wrote to its output since the last call, in whole lines while it runs:
    // its own text and the lines of the logpoints it formatted itself, in order.
    virtual std::vector<HostOutputPiece> takeOutput() = 0;
    // Once the host has ended: its error messages, named by the source's file and line.
    virtual std::vector<std::string> takeHostErrors() = 0;
    // Notes on the script found by the launch (files whose lines the rewriter cuts).
    virtual std::vector<std::string> warnings() = 0;

    // Ends the host (if running); the channel stays.
    virtual void terminate() = 0;
    // Ends the host, the launcher and the channel, and removes a temporary out dir.
    virtual void close() = 0;
};

} // namespace kvodbg
