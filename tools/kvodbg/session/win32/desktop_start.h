// Under Wine, the first window of a process on a desktop that nobody holds starts the
// desktop's process (explorer.exe /desktop) as that process's child. Started by the host
// under the plug-in's launcher, that process would be debugged too, every one of its debug
// events passing through the launcher's loop, and it would end with the host: so every
// launch would pay for a desktop, most of the time to a script's first stop. The adapter
// holds the desktop itself, started on a thread of its own at once so that nothing waits
// for it. On Windows the desktop is always there and this costs nothing.
#pragma once

namespace kvodbg {

void startDesktopInBackground();

// Waits (bounded) for that thread to be done, before the process ends. A thread cut off by
// ExitProcess inside the platform's desktop start leaves its locks taken and, under Wine,
// a half-started desktop process behind that holds our standard error open for good; the
// process's own end then stalls on those locks until Wine kills it (exit status 137 to
// whoever waits for it). A session that ends at once (an initialize, then the end of its
// input) otherwise ends while the desktop is still being opened.
void finishDesktopStart();

} // namespace kvodbg
