// The channel's two wake-up events: "resume", which the pause loop waits on, and "paused",
// which a front-end may wait on. They only shorten waits: the block stays the whole truth,
// so every function here is harmless when an event is missing (never made, or a peer that
// knows nothing of them), and then both sides work by polling. Touched only when a pause
// begins or ends and when the channel opens or closes, never on the per-line path.
#pragma once

#include <windows.h>

namespace kvo {

// Front-end, after its channel is made: creates both events (a leftover signal of an
// earlier holder of the name is cleared). One that cannot be made stays missing.
void createChannelEvents(const char* channelName);
// Debuggee, after its channel is open: opens both events the front-end made.
void openChannelEvents(const char* channelName);
// Sets both, so that a waiter on either side looks at the block again (which the caller has
// already marked inactive), then closes this process's handles.
void closeChannelEvents();

void signalResume();
void signalPaused();
// Forgets a stop already signalled: after this only a later one is reported.
void clearPaused();

// Returns when the resume event is set, when the thread's queue has input, or after
// timeoutMs, whichever comes first. The event is auto-reset: a set made at any time since
// the last wait is taken here, so a resume that lands just before this call is not lost.
void waitForResumeOrInput(DWORD timeoutMs);

} // namespace kvo
