// kvodbg --dap --listen [ADDR:]PORT: the debug adapter for an editor on another machine (or
// one that connects rather than spawns, as VS Code's debugServer and nvim-dap's server
// adapters do). It listens on 127.0.0.1 unless another address is given, serves one
// session per connection, one session at a time and one after another without a restart,
// and answers a connection that comes while a session is active with an error that says so.
// The end of a connection ends its session and cleans up as the end of the standard input
// does. It runs until it is ended: a console event (Ctrl-C, or SIGINT, SIGTERM and SIGHUP
// through scripts/kvodbg-dap) ends the session that runs, as the end of its connection
// does, and then the listener.
#pragma once

#include "kvodbg/dap/listen_address.h"
#include "kvodbg/session/win32/debug_session.h"

namespace kvodbg {

// Returns the exit code when it cannot listen (1), or once a console event has ended it (0);
// says where it listens on stderr: "kvodbg: listening on 127.0.0.1:4711".
int listenForDebugAdapter(Api& api, const ListenAddress& address);

} // namespace kvodbg
