// kvodbg --dap: the transport of the Debug Adapter Protocol: the loop that reads frames,
// hands them to the adapter and watches the session between them, over the standard input
// and output, or over one connection of the listening adapter (listener.h).
#pragma once

#include <windows.h>

#include <functional>

#include "kvodbg/session/win32/debug_session.h"

namespace kvodbg {

// What one session's protocol goes through: the client's bytes in, the adapter's out.
class Connection {
  public:
    virtual ~Connection() = default;
    // Waits for the client's next bytes; 0 once its input has ended (or failed).
    virtual DWORD read(char* buffer, DWORD room) = 0;
    // False once the client cannot be written to.
    virtual bool write(const char* data, size_t size) = 0;
    // Makes a read that waits return 0, so that its thread ends (a socket can; a pipe of
    // the standard input cannot, and its reader lives as long as the process).
    virtual bool interrupt() { return false; }
};

// An event of the caller's that the loop waits on too, and what it does once it is set
// (the listener's new connection while a session runs).
struct ExtraWake {
    HANDLE event = nullptr;
    std::function<void()> onSet;
};

// Serves one debugging session over the connection until the client disconnects, its
// input ends or it cannot be written to; the session is closed as by a disconnect. Input
// that is not the protocol (a header the framing refuses, a first message that is not an
// initialize request) ends it at once with nothing answered and nothing run, said on
// stderr. False then, and when the connection could not be read at all.
bool serveSession(Api& api, Connection& connection, const ExtraWake& extra = ExtraWake());

// Serves one debugging session on the standard input and output; the exit code.
int runDebugAdapter(Api& api);

} // namespace kvodbg
