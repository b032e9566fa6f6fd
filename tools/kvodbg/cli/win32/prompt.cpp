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

namespace {

const char* questionText(Question q) {
    switch (q) {
    case Question::DeleteAll:
        return "delete all breakpoints? (y or n) ";
    case Question::UndisplayAll:
        return "delete all displays? (y or n) ";
    case Question::Restart:
        return "the script has been started already: start it from the beginning? (y or n) ";
    case Question::Kill:
        return "kill the script? (y or n) ";
    case Question::None:
        break;
    }
    return "";
}

// How long the prompt waits, after an exception, for the host's end to be told first.
constexpr DWORD kFaultEndWaitMs = 5000;

} // namespace

// The prompt comes once, where the script stands still: never while it runs (a command
// typed meanwhile is answered without one), and after an exception only once its end has
// been told too (or a while has passed), so that one report precedes it. A question is
// asked whatever the script does.
bool CommandLine::promptStands() const {
    if (question_ != Question::None) return true;
    return session_.phase() != Phase::Running && !endAwaited();
}

bool CommandLine::endAwaited() const {
    return session_.phase() == Phase::Faulted && awaitingEnd_ &&
           GetTickCount() - faultedAt_ < kFaultEndWaitMs;
}

void CommandLine::showPrompt() {
    if (interactive_ && !prompted_ && promptStands()) {
        say("%s", question_ != Question::None ? questionText(question_) : "(kvodbg) ");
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
            say("pause requested (Ctrl-C again ends the session)\n");
        } else if (interactive_ && session_.phase() != Phase::Running) {
            // At the prompt a Ctrl-C drops the line typed (the line editor does), and a
            // question is not answered.
            if (question_ != Question::None) say("not answered\n");
            question_ = Question::None;
            say("Quit (quit or Ctrl-D ends the session)\n");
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

// A question before a command does what cannot be undone: at a terminal the next line
// answers it; from a command file it is answered yes, as the user gave the command.
void CommandLine::ask(Question q) {
    if (interactive_) {
        question_ = q;
        return;
    }
    say("%s[answered y: the commands come from a file]\n", questionText(q));
    answered(q);
}

void CommandLine::answer(const std::string& line) {
    const std::string word = kvotools::lowerAscii(kvotools::trimmedLine(line));
    const Question q = question_;
    if (word == "y" || word == "yes") {
        question_ = Question::None;
        answered(q);
    } else if (word == "n" || word == "no" || word.empty()) {
        question_ = Question::None;
        switch (q) {
        case Question::DeleteAll:
            say("no breakpoint deleted\n");
            break;
        case Question::UndisplayAll:
            say("no display deleted\n");
            break;
        default:
            say("not done\n");
            break;
        }
    } else {
        say("please answer y or n\n");
    }
}

void CommandLine::answered(Question q) {
    switch (q) {
    case Question::DeleteAll:
        deleteAll();
        return;
    case Question::UndisplayAll:
        write(valueCommands_.undisplay({}));
        return;
    case Question::Restart:
        start();
        return;
    case Question::Kill:
        kill();
        return;
    case Question::None:
        return;
    }
}

} // namespace kvodbg::cli

namespace kvodbg {

void commandLineCleanedUp() {
    if (cli::g_cleanedUp) SetEvent(cli::g_cleanedUp);
}

} // namespace kvodbg
