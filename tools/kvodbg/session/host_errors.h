// The host's error lines name the instrumented file that it ran ("...\000.ds(4): unknown
// statement 'foo'"), a copy that is gone after the session. The lines of NNN.ds are the
// lines of the copy NNN.as one for one, so file index NNN and the line number name the
// source's line.
#pragma once

#include <string>

namespace kvodbg {

struct HostError {
    int file = -1; // the file index NNN
    int line = 0;  // counted from 1
    std::string message;
};

// Reads "[DIR\]NNN.ds(LINE): MESSAGE"; false for a line of any other form.
bool parseHostError(const std::string& text, HostError& error);

} // namespace kvodbg
