// The command-line front-end over the session core: commands one a line from standard
// input, reports on standard output.
#pragma once

#include "kvodbg/win32/debug_session.h"

namespace kvodbg {

// Runs a whole session: prepare, the command loop, the end. Returns the exit code.
int runCommandLine(DebugSession& session, bool interactive);
// Called once the session has been finished and its files removed: a console that closes
// keeps the process alive until then.
void commandLineCleanedUp();

} // namespace kvodbg
