// kvodbg --dap: the transport of the Debug Adapter Protocol, standard input and output: the
// loop that reads frames, hands them to the adapter and watches the session between them.
#pragma once

#include "kvodbg/win32/debug_session.h"

namespace kvodbg {

// Serves one debugging session until the client disconnects or its input ends; the exit code.
int runDebugAdapter(Api& api);

} // namespace kvodbg
