// kvodbg --dap: the Debug Adapter Protocol on standard input and output.
#pragma once

#include "kvodbg/win32/debug_session.h"

namespace kvodbg {

// Serves one debugging session until the client disconnects or its input ends; the exit code.
int runDebugAdapter(Api& api);

} // namespace kvodbg
