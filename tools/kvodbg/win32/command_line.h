// The command-line front-end over the session core: commands one a line from standard
// input, reports on standard output.
#pragma once

#include "kvodbg/win32/debug_session.h"

namespace kvodbg {

// Runs a whole session: prepare, the command loop, the end. Returns the exit code.
int runCommandLine(DebugSession& session, bool interactive);

} // namespace kvodbg
