// Watching the host's process, which the plug-in starts and keeps to itself.
#pragma once

namespace kvodbg {

// Whether a process started by this one still runs. A host that dies without closing its
// side of the channel (killed, faulted, or unable to open it) would otherwise leave the
// state "running" (or "exception") for ever.
bool childProcessRuns();

} // namespace kvodbg
