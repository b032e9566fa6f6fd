// The command loop: a line at a time from the reader, carried out in the order it came,
// with the script watched between lines.
#include "kvodbg/cli/win32/command_loop.h"

#include "kvodbg/cli/win32/prompt.h"
#include "kvodbg/cli/win32/terminal_output.h"
#include "kvodbg/session/win32/text_encoding.h"

namespace kvodbg::cli {

void CommandLine::run(CommandReader& reader) {
    std::string held; // a command waiting for the script to stop
    bool holding = false;
    for (;;) {
        if (!actOnConsoleEvents()) return;
        if (session_.launched()) poll();
        showHostOutput(session_.phase() == Phase::Running);
        if (!holding) {
            showPrompt();
            bool eof = false;
            if (!reader.take(held, eof)) {
                if (eof) {
                    if (interactive_) say("\n");
                    return;
                }
                waitForNews(reader.arrived());
                continue;
            }
            lossy_ = false;
            if (g_terminalCodePage) {
                std::string exact;
                lossy_ = !recodeExactly(held, g_terminalCodePage, CP_ACP, exact);
                held = lossy_ ? recode(held, g_terminalCodePage, CP_ACP) : exact;
            }
            holding = true;
            prompted_ = false;
            awaitingStop_ = false; // the user typed: a prompt follows the answer
            if (question_) {
                holding = false;
                answer(held);
                continue;
            }
        }
        Command command = parseCommand(held);
        // At a terminal an empty line repeats a step, as in other debuggers (not while
        // the script runs: there it only asks for a prompt).
        if (interactive_ && command.kind == CommandKind::Empty &&
            session_.phase() != Phase::Running)
            command = repeatable_;
        if (session_.phase() == Phase::Running && waitsForStop(command)) {
            if (!interactive_) {
                waitForNews(reader.arrived());
                continue;
            }
            say("the script is running (pause stops it)\n");
            holding = false;
            continue;
        }
        holding = false;
        if (!interactive_) {
            // Echoed as it is carried out, so the session reads in the order it ran.
            if (command.kind == CommandKind::Comment)
                say("%s\n", held.c_str());
            else if (command.kind != CommandKind::Empty)
                say("(kvodbg) %s\n", held.c_str());
        }
        if (command.kind != CommandKind::Empty)
            repeatable_ = repeatsOnEmptyLine(command) ? command : Command();
        if (!execute(command)) return;
        // Once the script goes on, the next prompt waits for its stop or its end.
        if (session_.phase() == Phase::Running && resumesOrPauses(command)) awaitingStop_ = true;
    }
}

void CommandLine::waitForNews(HANDLE input) {
    HANDLE handles[4];
    DWORD count = 0;
    if (input) handles[count++] = input;
    if (g_wake) handles[count++] = g_wake;
    count += session_.wakeHandles(handles + count, 4 - count);
    if (count == 0)
        Sleep(10);
    else
        WaitForMultipleObjects(count, handles, FALSE, 10);
}

// From a command file, every command but pause, sleep and quit waits while the script
// runs, so a session goes the same way each time; at a terminal only the commands that
// need a stopped script are refused while it runs.
bool CommandLine::waitsForStop(const Command& c) const {
    if (interactive_) return needsStoppedScript(c);
    switch (c.kind) {
    case CommandKind::Pause:
    case CommandKind::Sleep:
    case CommandKind::Quit:
    case CommandKind::Comment:
    case CommandKind::Empty:
        return false;
    default:
        return true;
    }
}

bool CommandLine::resumesOrPauses(const Command& c) {
    switch (c.kind) {
    case CommandKind::Run:
    case CommandKind::Continue:
    case CommandKind::Step:
    case CommandKind::Next:
    case CommandKind::Finish:
    case CommandKind::Pause:
        return true;
    default:
        return false;
    }
}

bool CommandLine::execute(const Command& c) {
    // The host reads an expression in the system's code page: one that lost a character
    // on its way there would be another expression.
    if (lossy_ && (!c.expression.empty() || !c.name.empty())) {
        say("the command holds a character that the system's code page (%u), in which the "
            "host reads expressions, cannot write\n",
            GetACP());
        return true;
    }
    switch (c.kind) {
    case CommandKind::Empty:
    case CommandKind::Comment:
        return true;
    case CommandKind::Invalid:
        say("%s\n", c.error.c_str());
        return true;
    case CommandKind::Help:
        help();
        return true;
    case CommandKind::Break:
        setBreakpoint(c);
        return true;
    case CommandKind::Delete:
        if (!c.numbers.empty()) {
            for (int number : c.numbers)
                deleteBreakpoint(number);
        } else if (breakpoints_.empty()) {
            say("no breakpoints\n");
        } else if (interactive_) {
            question_ = true; // answered by the next line
        } else {
            deleteAll();
        }
        return true;
    case CommandKind::Clear:
        deleteAll();
        return true;
    case CommandKind::InfoBreakpoints:
        listBreakpoints();
        return true;
    case CommandKind::InfoException: {
        std::string name, address;
        if (session_.exceptionInfo(name, address))
            say("exception: %s at %s\n", name.c_str(), address.c_str());
        else
            say("no exception recorded\n");
        return true;
    }
    case CommandKind::Print:
    case CommandKind::SetVariable:
    case CommandKind::InfoLocals:
    case CommandKind::InfoVariables:
    case CommandKind::InfoDisplay:
    case CommandKind::Backtrace:
    case CommandKind::Display:
    case CommandKind::Undisplay:
        valueCommand(c);
        return true;
    case CommandKind::Run:
        start();
        return true;
    case CommandKind::Continue:
        resume(nullptr);
        return true;
    case CommandKind::Step:
    case CommandKind::Next:
    case CommandKind::Finish: {
        const StepKind kind = c.kind == CommandKind::Step   ? StepKind::In
                              : c.kind == CommandKind::Next ? StepKind::Over
                                                            : StepKind::Out;
        resume(&kind);
        return true;
    }
    case CommandKind::Pause:
        if (session_.phase() != Phase::Running && session_.phase() != Phase::Paused) {
            say("the script is not running\n");
        } else {
            session_.requestPause();
            pauseAsked_ = true;
            say("pause requested\n");
        }
        return true;
    case CommandKind::Where:
        if (session_.phase() == Phase::NotStarted)
            say("the script has not been started (run starts it)\n");
        else if (session_.last().file < 0)
            say("no line has run yet\n");
        else
            say("%s\n", session_.position(session_.last().file, session_.last().line).c_str());
        return true;
    case CommandKind::List:
        list(c);
        return true;
    case CommandKind::Sleep: {
        // Keeps watching the script while it waits.
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < static_cast<DWORD>(c.number)) {
            if (!actOnConsoleEvents()) return false;
            if (session_.launched()) poll();
            showHostOutput(session_.phase() == Phase::Running);
            waitForNews(nullptr);
        }
        return true;
    }
    case CommandKind::Quit:
        return false;
    }
    return true;
}

void CommandLine::help() {
    say("commands (lines count from 1; FILE may hold blanks, or stand in double quotes):\n"
        "  break FILE:LINE (b)  set a breakpoint in every copy of FILE\n"
        "  break FILE:LINE if COND  one that stops only where COND (evaluated by the\n"
        "                       host at each hit) is not 0\n"
        "  delete [N...] (d)    delete breakpoints N..., or all of them (asks first)\n"
        "  clear                delete all breakpoints\n"
        "  info breakpoints     list the breakpoints, as the channel holds them\n"
        "  run (r)              start the script (again, once it has ended or faulted)\n"
        "  continue (c)         go on from a stop\n"
        "  step (s)             run one line and stop\n"
        "  next (n)             as step, but run a gosub's subroutine through\n"
        "  finish (fin)         run until the current subroutine returns\n"
        "  pause                stop the running script at its next line\n"
        "  where (w)            show the current line\n"
        "  backtrace (bt)       the gosub levels: the current line, then each caller\n"
        "  list (l)             show the lines around it (=> marks it)\n"
        "  list FILE:LINE       show the lines around a place (> marks it)\n"
        "  print EXPR (p)       an expression's value, as the host evaluates it\n"
        "  set var NAME = EXPR  give a variable a new value\n"
        "  info variables       every variable (all are global) and each open repeat's cnt\n"
        "  info locals          the open repeats' cnt (the script has no local variables)\n"
        "  display EXPR         show an expression's value at each stop (display: now)\n"
        "  undisplay [N...]     stop showing displays N..., or all of them\n"
        "  info display         list the displays\n"
        "  info exception       the exception the script raised\n"
        "  sleep MS             wait, watching the script (for command files)\n"
        "  quit (q)             end the script and the debugger\n"
        "Values come from the host while the script is paused, if the host answers\n"
        "(kvorun does). At a terminal an empty line repeats step, next, finish or\n"
        "continue, and Ctrl-C pauses a running script (a second Ctrl-C ends the session).\n");
}

} // namespace kvodbg::cli
