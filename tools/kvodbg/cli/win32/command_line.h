// The command-line front-end over the session core: commands one a line from standard
// input, reports on standard output.
#pragma once

#include "kvodbg/session/win32/debug_session.h"

namespace kvodbg {

struct CommandLineOptions {
    bool interactive = false;      // a person types: prompts, and refusals instead of waits
    unsigned terminalCodePage = 0; // commands and reports in this code page; 0: the ANSI one
};

// Runs a whole session: prepare, the command loop, the end. Returns the exit code.
int runCommandLine(DebugSession& session, const CommandLineOptions& options);
// Called once the session has been finished and its files removed: a console that closes
// keeps the process alive until then.
void commandLineCleanedUp();

} // namespace kvodbg
