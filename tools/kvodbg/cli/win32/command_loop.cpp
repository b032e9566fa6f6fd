// The command loop: a line at a time from the reader, carried out in the order it came,
// with the script watched between lines.
#include "kvodbg/cli/win32/command_loop.h"

#include "kvodbg/cli/command_help.h"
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
            prompted_ = false; // the user typed: what follows is on a line of its own
            if (question_ != Question::None) {
                holding = false;
                answer(held);
                continue;
            }
        }
        Command command = parseCommand(held);
        // At a terminal an empty line repeats a step, as in other debuggers (not while
        // the script runs: there it does nothing).
        if (interactive_ && command.kind == CommandKind::Empty &&
            session_.phase() != Phase::Running)
            command = repeatable_;
        // A command file waits for the host's end after an exception too, as the prompt does.
        if (!interactive_ && endAwaited() && waitsForStop(command)) {
            waitForNews(reader.arrived());
            continue;
        }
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
        if (command.kind != CommandKind::Empty) repeatable_ = repeatedOnEmptyLine(command);
        if (!execute(command)) return;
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
        write(helpText(c.topic));
        return true;
    case CommandKind::Break:
        setBreakpoint(c);
        return true;
    case CommandKind::Condition:
        setCondition(c);
        return true;
    case CommandKind::Enable:
    case CommandKind::Disable:
        enable(c.numbers, c.kind == CommandKind::Enable);
        return true;
    case CommandKind::Delete:
        if (!c.numbers.empty()) {
            for (int number : c.numbers)
                deleteBreakpoint(number);
        } else if (breakpoints_.empty()) {
            say("no breakpoints\n");
        } else if (interactive_) {
            ask(Question::DeleteAll);
        } else {
            deleteAll();
        }
        return true;
    case CommandKind::Clear:
        deleteAll();
        return true;
    case CommandKind::InfoBreakpoints:
    case CommandKind::InfoWatchpoints:
        listBreakpoints(c.kind == CommandKind::InfoWatchpoints);
        return true;
    case CommandKind::Watch:
        setWatch(c);
        return true;
    case CommandKind::InfoException: {
        std::string name, address;
        if (session_.exceptionInfo(name, address))
            say("exception: %s at %s\n", name.c_str(), address.c_str());
        else
            say("no exception recorded\n");
        return true;
    }
    case CommandKind::Undisplay:
        if (c.numbers.empty() && !valueCommands_.displays().empty() && interactive_)
            ask(Question::UndisplayAll);
        else
            valueCommand(c);
        return true;
    case CommandKind::Print:
    case CommandKind::Ptype:
    case CommandKind::Whatis:
    case CommandKind::SetVariable:
    case CommandKind::InfoLocals:
    case CommandKind::InfoVariables:
    case CommandKind::InfoDisplay:
    case CommandKind::Backtrace:
    case CommandKind::Display:
        valueCommand(c);
        return true;
    case CommandKind::Up:
    case CommandKind::Down:
    case CommandKind::Frame:
    case CommandKind::InfoFrame:
        frameCommand(c);
        return true;
    case CommandKind::Run:
        if (session_.phase() == Phase::Running || session_.phase() == Phase::Paused)
            ask(Question::Restart);
        else
            start();
        return true;
    case CommandKind::Kill:
        if (session_.phase() == Phase::NotStarted || session_.phase() == Phase::Ended)
            say("the script is not running\n");
        else
            ask(Question::Kill);
        return true;
    case CommandKind::Continue:
    case CommandKind::Step:
    case CommandKind::Next:
    case CommandKind::Until:
    case CommandKind::Finish:
        resume(c);
        return true;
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

} // namespace kvodbg::cli
