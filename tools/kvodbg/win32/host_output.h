// The host's standard output and error, caught in a pipe of ours. Under Wine a host that
// DebugExec starts writes wherever this process's standard handles point when it starts;
// pointed at this pipe, its text reaches the user through us, in order with our own
// reports and in the user's character set.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "kvodbg/log_message.h"

namespace kvodbg {

class HostOutput {
  public:
    HostOutput() = default;
    HostOutput(const HostOutput&) = delete;
    HostOutput& operator=(const HostOutput&) = delete;
    ~HostOutput();

    // Around the host's start: points the standard output and error at the pipe and the
    // standard input at NUL (the host never reads ours), and afterwards back as they were.
    // False when no pipe could be made: the host then shares our handles.
    bool redirect();
    void restore();

    // What the host wrote since the last call, without CRs: whole lines only (a multi-byte
    // character is never cut), or all of it once the host has stopped or ended; its own text
    // and its logpoints' lines (log_message.h) apart, in order.
    std::vector<HostOutputPiece> takePieces(bool wholeLinesOnly);
    // The same as one text, a logpoint's line as a line of it.
    std::string take(bool wholeLinesOnly);

  private:
    HANDLE read_ = nullptr, write_ = nullptr, nul_ = nullptr;
    HANDLE saved_[3] = {}; // input, output, error
    HostOutputSplitter pending_;
};

} // namespace kvodbg
