#include "kvodbg/cli/win32/prompt.h"

#include "common/text.h"
#include "kvodbg/cli/win32/command_line.h"
#include "kvodbg/cli/win32/command_loop.h"
#include "kvodbg/cli/win32/terminal_output.h"

namespace kvodbg::cli {

volatile LONG g_interrupts = 0;   // Ctrl-C presses not yet acted on
volatile LONG g_endRequested = 0; // Ctrl-Break, a closing console
HANDLE g_wake = nullptr;          // set with every event
HANDLE g_cleanedUp = nullptr;     // set once the session has ended

namespace {

BOOL WINAPI onConsoleControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
        InterlockedIncrement(&g_interrupts);
        SetEvent(g_wake);
        return TRUE;
    case CTRL_BREAK_EVENT:
        InterlockedExchange(&g_endRequested, 1);
        SetEvent(g_wake);
        return TRUE;
    default: // the console closes, the user logs off, the system shuts down
        InterlockedExchange(&g_endRequested, 1);
        SetEvent(g_wake);
        WaitForSingleObject(g_cleanedUp, 10000);
        return TRUE;
    }
}

} // namespace

void installConsoleControl() {
    g_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_cleanedUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_wake && g_cleanedUp) SetConsoleCtrlHandler(&onConsoleControl, TRUE);
}

void CommandLine::showPrompt() {
    if (interactive_ && !prompted_ && !awaitingStop_) {
        say("%s", question_ ? "delete all breakpoints? (y or n) " : "(kvodbg) ");
        prompted_ = true;
    }
}

bool CommandLine::actOnConsoleEvents() {
    if (g_endRequested) {
        report();
        say("ending the session\n");
        return false;
    }
    for (LONG presses = InterlockedExchange(&g_interrupts, 0); presses > 0; --presses) {
        report();
        if (session_.phase() == Phase::Running && !interruptPending_) {
            session_.requestPause();
            interruptPending_ = true;
            pauseAsked_ = true;
            awaitingStop_ = true;
            say("pause requested (Ctrl-C again ends the session)\n");
        } else {
            say("interrupted: ending the session\n");
            return false;
        }
    }
    return true;
}

// A report that comes while a prompt stands goes on a line of its own, and the prompt
// is shown again after it.
void CommandLine::report() {
    if (interactive_ && prompted_) {
        say("\n");
        prompted_ = false;
    }
}

// The answer to "delete all breakpoints?".
void CommandLine::answer(const std::string& line) {
    const std::string word = kvotools::lowerAscii(kvotools::trimmedLine(line));
    if (word == "y" || word == "yes") {
        question_ = false;
        deleteAll();
    } else if (word == "n" || word == "no" || word.empty()) {
        question_ = false;
        say("no breakpoint deleted\n");
    } else {
        say("please answer y or n\n");
    }
}

} // namespace kvodbg::cli

namespace kvodbg {

void commandLineCleanedUp() {
    if (cli::g_cleanedUp) SetEvent(cli::g_cleanedUp);
}

} // namespace kvodbg
