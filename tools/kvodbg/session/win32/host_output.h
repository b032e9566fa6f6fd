// The host's standard output and error, caught in a file of ours. Under Wine a host that
// DebugExec starts writes wherever this process's standard handles point when it starts;
// pointed at this file, its text reaches the user through us, in order with our own
// reports and in the user's character set. A file rather than a pipe: under Wine each write
// to a pipe is a round trip to the Wine server (about 0.15 ms, a logpoint's line or a host's
// line each), each write to a file a plain write (about a microsecond). The file is read from
// where the last read ended, as it grows; it goes when the host and this process are done
// with it. Where no file can be made, a pipe.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/log_message.h"

namespace kvodbg {

class HostOutput {
  public:
    HostOutput() = default;
    HostOutput(const HostOutput&) = delete;
    HostOutput& operator=(const HostOutput&) = delete;
    ~HostOutput();

    // Around the host's start: points the standard output and error at the file (made in
    // directory, or the temporary directory when none is given) and the standard input at NUL
    // (the host never reads ours), and afterwards back as they were. False when neither a file
    // nor a pipe could be made: the host then shares our handles.
    bool redirect(const std::string& directory = std::string());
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
    std::string file_;     // the file's path; empty for a pipe
    HostOutputSplitter pending_;

    bool makeFile(const std::string& directory);
};

} // namespace kvodbg
