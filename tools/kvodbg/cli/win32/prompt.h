// The terminal's prompt, its questions and its console control events. Ctrl-C at a terminal
// pauses a running script, as in other debuggers, and at the prompt drops the line typed (the
// line editor drops it; kvodbg says how to quit); a second Ctrl-C before the pause comes, a
// Ctrl-C from a command file when no script runs, and Ctrl-Break end the session the way
// quit does, and so does closing the console. Under Wine
// a SIGINT to this process arrives as a Ctrl-C too, with or without a console
// (scripts/kvodbg passes the terminal's on that way). The handler runs on a thread of its
// own: it only records the event and wakes the command loop, which acts on it
// (CommandLine::actOnConsoleEvents); for a closing console, whose process ends when the
// handler returns, it also waits until the session has been cleaned up.
#pragma once

#include <windows.h>

namespace kvodbg::cli {

extern volatile LONG g_interrupts;   // Ctrl-C presses not yet acted on
extern volatile LONG g_endRequested; // Ctrl-Break, a closing console
extern HANDLE g_wake;                // set with every event
extern HANDLE g_cleanedUp;           // set once the session has ended

void installConsoleControl();

} // namespace kvodbg::cli
