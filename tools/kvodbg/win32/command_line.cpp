#include "kvodbg/win32/command_line.h"

#include <stdarg.h>
#include <stdio.h>

#include <deque>
#include <string>
#include <vector>

#include "kvodbg/command_input.h"
#include "common/text.h"
#include "kvodbg/command_parser.h"
#include "kvodbg/file_names.h"
#include "kvodbg/script_lines.h"
#include "kvodbg/dap_stepping.h"
#include "kvodbg/host_values.h"
#include "kvodbg/value_commands.h"
#include "kvodbg/value_text.h"
#include "kvodbg/win32/host_output.h"
#include "kvodbg/win32/text_encoding.h"

namespace kvodbg {
namespace {

// ---- Console control events ----------------------------------------------------------------
// Ctrl-C at a terminal pauses a running script, as in other debuggers; a second Ctrl-C (or
// one when no script runs) and Ctrl-Break end the session the way quit does, and so does
// closing the console. Under Wine a SIGINT to this process arrives as a Ctrl-C too, with or
// without a console (scripts/kvodbg passes the terminal's on that way). The handler runs
// on a thread of its own: it only records the event and wakes the command loop, which acts
// on it; for a closing console, whose process ends when the handler returns, it also waits
// until the session has been cleaned up.
volatile LONG g_interrupts = 0;   // Ctrl-C presses not yet acted on
volatile LONG g_endRequested = 0; // Ctrl-Break, a closing console
HANDLE g_wake = nullptr;          // set with every event
HANDLE g_cleanedUp = nullptr;     // set once the session has ended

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

void installConsoleControl() {
    g_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_cleanedUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_wake && g_cleanedUp) SetConsoleCtrlHandler(&onConsoleControl, TRUE);
}

// ---- Commands arrive on a reader thread, so the script is watched while the user types ----

class CommandReader {
  public:
    CommandReader() {
        InitializeCriticalSection(&lock_);
        arrived_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    bool start() {
        thread_ = CreateThread(nullptr, 0, &CommandReader::threadMain, this, 0, nullptr);
        return thread_ != nullptr && arrived_ != nullptr;
    }
    // Set whenever a line has come or the input has ended.
    HANDLE arrived() const { return arrived_; }
    // The next line, if one has come; eof is set once input has ended and all was taken.
    bool take(std::string& line, bool& eof) {
        EnterCriticalSection(&lock_);
        const bool got = !lines_.empty();
        if (got) {
            line = lines_.front();
            lines_.pop_front();
        }
        eof = !got && ended_;
        LeaveCriticalSection(&lock_);
        return got;
    }

  private:
    static DWORD WINAPI threadMain(void* self) {
        static_cast<CommandReader*>(self)->readAll();
        return 0;
    }
    // Raw bytes, whatever the input is (see command_input.h).
    void readAll() {
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode;
        const bool console = GetConsoleMode(in, &mode) != 0;
        CommandInput input;
        std::vector<std::string> lines;
        char buffer[1024];
        for (;;) {
            const LONG interruptsBefore = g_interrupts;
            DWORD got = 0;
            const BOOL ok = ReadFile(in, buffer, sizeof buffer, &got, nullptr);
            // A console read that a Ctrl-C cut short is no end of the input. The handler
            // runs on a thread of its own and may count the press only after the read has
            // returned: give it time (bounded) before taking an empty read for the end.
            if (console && (!ok || got == 0) && interruptedSince(interruptsBefore)) continue;
            if (!ok || got == 0) break;
            input.feed(buffer, got, lines);
            push(lines);
            lines.clear();
        }
        std::string last;
        if (input.finish(last)) push({last});
        EnterCriticalSection(&lock_);
        ended_ = true;
        LeaveCriticalSection(&lock_);
        SetEvent(arrived_);
    }
    static bool interruptedSince(LONG before) {
        for (int waited = 0; g_interrupts == before && !g_endRequested && waited < 5000;
             waited += 10)
            Sleep(10);
        return g_interrupts != before;
    }
    void push(const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        EnterCriticalSection(&lock_);
        lines_.insert(lines_.end(), lines.begin(), lines.end());
        LeaveCriticalSection(&lock_);
        SetEvent(arrived_);
    }
    CRITICAL_SECTION lock_;
    HANDLE thread_ = nullptr;
    HANDLE arrived_ = nullptr;
    std::deque<std::string> lines_;
    bool ended_ = false;
};

// ---- Output, in the terminal's character set ------------------------------------------------
// Everything kvodbg knows is text in the system's ANSI code page (names, source lines, the
// host's output); the terminal may read another (UTF-8 on a Linux terminal).
unsigned g_terminalCodePage = 0; // 0: the ANSI code page, nothing converted

void write(const std::string& ansi) {
    const std::string text = g_terminalCodePage ? recode(ansi, CP_ACP, g_terminalCodePage) : ansi;
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char small[512];
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        text.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    va_end(args);
    write(text);
}

std::string baseName(const std::string& path) {
    const size_t slash = kvotools::findLastChar(path, "/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Breakpoint {
    int number;
    std::string file;      // as the user typed it
    int line;              // counted from 1
    std::string condition; // evaluated by the host at each hit; empty: none
    std::vector<int> slots;
    std::vector<int> files; // the file index and line index of each slot
    std::vector<int> indexes;
};

class CommandLine {
  public:
    CommandLine(DebugSession& session, bool interactive, bool catchHostOutput)
        : session_(session), interactive_(interactive), catchHostOutput_(catchHostOutput),
          stepper_(flow_) {}

    // What the session holds once it has been prepared: the script's flow for next/finish.
    void prepared() {
        flow_ = ScriptFlow();
        for (size_t i = 0; i < session_.files().size(); ++i)
            flow_.setFile(static_cast<int>(i), session_.source(static_cast<int>(i)));
    }

    // The command loop; returns when the user quits or the input ends.
    void run(CommandReader& reader) {
        std::string held; // a command waiting for the script to stop
        bool holding = false;
        for (;;) {
            if (!actOnConsoleEvents()) return;
            if (session_.launched()) poll();
            showHostOutput(session_.phase() == Phase::Running);
            if (!holding) {
                if (interactive_ && !prompted_ && !awaitingStop_) {
                    say("%s", question_ ? "delete all breakpoints? (y or n) " : "(kvodbg) ");
                    prompted_ = true;
                }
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
            if (session_.phase() == Phase::Running && resumesOrPauses(command))
                awaitingStop_ = true;
        }
    }

    // Ctrl-C and the other console events (see onConsoleControl); false ends the session.
    bool actOnConsoleEvents() {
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

    // Waits a moment, or less: until a command comes, a console event, a pause of the
    // script (the channel's paused event) or the end of its process.
    void waitForNews(HANDLE input) {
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

    void finish() {
        if (session_.launched() &&
            (session_.phase() == Phase::Running || session_.phase() == Phase::Paused))
            say("ending the script\n");
        session_.finish();
        showHostOutput(false);
    }

  private:
    DebugSession& session_;
    bool interactive_;
    bool catchHostOutput_; // the host writes into a pipe of ours (see HostOutput)
    HostOutput hostOutput_;
    bool prompted_ = false;         // a prompt stands on the terminal
    bool awaitingStop_ = false;     // the script goes on: no prompt until it stops
    bool interruptPending_ = false; // a Ctrl-C asked for a pause that has not come yet
    bool pauseAsked_ = false;       // a pause was asked for (also while a next goes on)
    bool question_ = false;         // "delete all breakpoints?" waits for its answer
    bool lossy_ = false;            // the command held what the system's code page cannot write
    Command repeatable_;            // what an empty line repeats at a terminal
    std::vector<Breakpoint> breakpoints_;
    int nextBreakpoint_ = 1;
    ScriptFlow flow_;
    Stepper stepper_;       // next and finish, by the adapter's rule (dap_stepping.h)
    bool stepping_ = false; // a step, next or finish goes on
    StepKind stepKind_ = StepKind::In;
    // The script's values, from the host while it is paused: one stop's answers, kept as
    // the adapter keeps them (host_values.h), shown by the value commands.
    HostValues values_{session_};
    ValueCommands valueCommands_{
        values_, [this](int file, int line) { return session_.linePosition(file, line); }};

    // From a command file, every command but pause, sleep and quit waits while the script
    // runs, so a session goes the same way each time; at a terminal only the commands that
    // need a stopped script are refused while it runs.
    bool waitsForStop(const Command& c) const {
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

    static bool resumesOrPauses(const Command& c) {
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

    // A report that comes while a prompt stands goes on a line of its own, and the prompt
    // is shown again after it.
    void report() {
        if (interactive_ && prompted_) {
            say("\n");
            prompted_ = false;
        }
    }

    // The host's output so far (whole lines while it runs), when it comes through us.
    void showHostOutput(bool wholeLinesOnly) {
        if (!catchHostOutput_) return;
        const std::string text = hostOutput_.take(wholeLinesOnly);
        if (text.empty()) return;
        report();
        write(text);
    }

    void poll() {
        const Phase before = session_.phase();
        const SessionEvent event = session_.poll();
        if (event.kind == SessionEventKind::None) return;
        interruptPending_ = false;
        awaitingStop_ = false;
        std::vector<std::string> failures; // conditions that could not be evaluated here
        if (event.kind == SessionEventKind::Stopped) {
            learnHost();
            if (goesOn(event, failures)) return;
        }
        stepping_ = false;
        pauseAsked_ = false;
        showHostOutput(false); // what the host wrote before this comes first
        switch (event.kind) {
        case SessionEventKind::None:
            return;
        case SessionEventKind::Stopped:
            report();
            for (const std::string& failure : failures)
                say("%s\n", failure.c_str());
            say("stopped at %s\n", session_.position(event.file, event.line).c_str());
            write(valueCommands_.showDisplays());
            return;
        case SessionEventKind::Exception: {
            report();
            std::string name, address;
            if (session_.exceptionInfo(name, address))
                say("exception: %s at %s\n", name.c_str(), address.c_str());
            else
                say("exception: (no report)\n");
            if (event.file >= 0)
                say("  last line %s\n", session_.position(event.file, event.line).c_str());
            return;
        }
        case SessionEventKind::Ended:
            report();
            showHostErrors();
            say("the script has ended\n");
            return;
        case SessionEventKind::HostLost:
            report();
            showHostErrors();
            if (before == Phase::Faulted)
                say("the script's process has ended\n");
            else
                say("the script's process has ended without closing the channel\n");
            return;
        }
    }

    // Whether a stop of the host is not one for the user, who is then not told of it: a
    // step of a next or finish on its way, a breakpoint whose condition does not hold, or a
    // line where no breakpoint stands any more (one deleted as the script reached it). The
    // host goes on at once; a pause asked for stops it in any case.
    bool goesOn(const SessionEvent& event, std::vector<std::string>& failures) {
        if (pauseAsked_) return false;
        if (stepping_) {
            const int line = session_.copyLine(event.file, event.line);
            const int depth = stepper_.followsHost() ? values_.depth() : -1;
            if (stepper_.arrived(stepKind_, event.file, line, depth)) return false;
        }
        if (breakpointStops(event.file, event.line, failures)) return false;
        awaitingStop_ = true;
        return resumeHost(stepping_);
    }

    // Whether a breakpoint at this line index stops the script: one without a condition, or
    // whose condition holds or cannot be evaluated (that is said, in failures).
    bool breakpointStops(int file, int index, std::vector<std::string>& failures) {
        bool stops = false;
        for (const Breakpoint& b : breakpoints_) {
            bool here = false;
            for (size_t i = 0; i < b.files.size(); ++i)
                here = here || (b.files[i] == file && b.indexes[i] == index);
            if (!here) continue;
            if (b.condition.empty()) {
                stops = true;
                continue;
            }
            const ConditionVerdict v = conditionVerdict(values_.evaluate(b.condition));
            if (v.kind == ConditionVerdict::Kind::DoesNotHold) continue;
            stops = true;
            if (v.kind == ConditionVerdict::Kind::Error)
                failures.push_back("breakpoint " + std::to_string(b.number) + "'s condition '" +
                                   b.condition + "' cannot be evaluated: " + v.error);
        }
        return stops;
    }

    // Every resume of the host: what was asked of it at the stop is forgotten.
    bool resumeHost(bool step) {
        values_.forget();
        return session_.resume(step) == KVO_OK;
    }

    // At a pause, until it is known whether the host inspects (its window; nothing is asked).
    // One that does not cannot evaluate conditions: their breakpoints go, each with why.
    void learnHost() {
        if (values_.support() != HostSupport::Unknown) return;
        values_.learn();
        if (values_.support() != HostSupport::DoesNot) return;
        for (size_t i = 0; i < breakpoints_.size();) {
            const Breakpoint& b = breakpoints_[i];
            if (b.condition.empty()) {
                ++i;
                continue;
            }
            report();
            say("breakpoint %d (if %s) is deleted: %s\n", b.number, b.condition.c_str(),
                values_.why().c_str());
            for (int s : b.slots)
                session_.clearSlot(s);
            breakpoints_.erase(breakpoints_.begin() + static_cast<long>(i));
        }
    }

    // Values come from the host while it runs the script; before the start and after the
    // end there is none to ask.
    bool valuesReadable() {
        if (session_.phase() == Phase::NotStarted) {
            say("the script has not been started (run starts it)\n");
            return false;
        }
        if (session_.phase() == Phase::Ended) {
            say("the script has ended: its values are gone (run starts it again)\n");
            return false;
        }
        return true;
    }

    // The commands that show or change the script's values (value_commands.h).
    void valueCommand(const Command& c) {
        switch (c.kind) {
        case CommandKind::Display:
            if (!c.expression.empty())
                write(valueCommands_.display(c.expression, session_.phase() == Phase::Paused));
            else if (valueCommands_.displays().empty() || valuesReadable())
                write(valueCommands_.showDisplaysNow());
            return;
        case CommandKind::Undisplay:
            write(valueCommands_.undisplay(c.numbers));
            return;
        case CommandKind::InfoDisplay:
            write(valueCommands_.listDisplays());
            return;
        default:
            break;
        }
        if (!valuesReadable()) return;
        switch (c.kind) {
        case CommandKind::Print:
            write(valueCommands_.print(c.expression));
            return;
        case CommandKind::SetVariable:
            write(valueCommands_.setVariable(c.name, c.expression));
            return;
        case CommandKind::InfoVariables:
            write(valueCommands_.variables());
            return;
        case CommandKind::InfoLocals:
            write(valueCommands_.locals());
            return;
        case CommandKind::Backtrace: {
            const int file = session_.last().file;
            if (file < 0) {
                say("no line has run yet\n");
                return;
            }
            write(valueCommands_.backtrace(file, session_.copyLine(file, session_.last().line)));
            return;
        }
        default:
            return;
        }
    }

    void showHostErrors() {
        for (const std::string& line : session_.takeHostErrors())
            say("%s\n", line.c_str());
    }

    bool execute(const Command& c) {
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

    void help() {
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

    // Puts a breakpoint's slots into the channel, for every file index of its file; false
    // with a message when it cannot go there (and no slot of it stays).
    bool place(Breakpoint& b) {
        b.slots.clear();
        b.files.clear();
        b.indexes.clear();
        const std::vector<int> indexes = findFileIndexes(session_.files(), b.file);
        if (indexes.empty()) {
            say("no file %s in this script\n", b.file.c_str());
            return false;
        }
        const size_t lines = session_.source(indexes[0]).size();
        if (static_cast<size_t>(b.line) > lines) {
            say("%s has %u lines\n", session_.fileName(indexes[0]).c_str(), unsigned(lines));
            return false;
        }
        // One slot for every index of the file: a file included twice has two.
        for (int file : indexes) {
            const int slot = session_.freeSlot();
            const int index = session_.lineIndexOn(file, b.line - 1);
            if (!session_.setSlot(slot, file, index)) {
                say("no free breakpoint slot\n");
                for (int s : b.slots)
                    session_.clearSlot(s);
                b.slots.clear();
                return false;
            }
            b.slots.push_back(slot);
            b.files.push_back(file);
            b.indexes.push_back(index);
        }
        return true;
    }

    void setBreakpoint(const Command& c) {
        // The host evaluates a condition: one that does not inspect cannot.
        if (!c.expression.empty() && values_.support() == HostSupport::DoesNot) {
            say("no breakpoint with a condition: %s\n", values_.why().c_str());
            return;
        }
        const std::vector<int> indexes = findFileIndexes(session_.files(), c.file);
        for (const Breakpoint& b : breakpoints_) {
            if (!indexes.empty() && findFileIndexes(session_.files(), b.file) == indexes &&
                b.line == c.line) {
                say("breakpoint %d is already at %s:%d\n", b.number, b.file.c_str(), b.line);
                return;
            }
        }
        Breakpoint b{nextBreakpoint_, c.file, c.line, c.expression, {}, {}, {}};
        if (!place(b)) return;
        ++nextBreakpoint_;
        breakpoints_.push_back(b);
        say("breakpoint %d at %s", b.number, session_.position(b.files[0], b.indexes[0]).c_str());
        if (b.files.size() > 1) {
            say(" (in %u copies: files", unsigned(b.files.size()));
            for (int file : b.files)
                say(" %d", file);
            say(")");
        }
        say("\n");
        if (!b.condition.empty()) say("  stop only if %s\n", b.condition.c_str());
        const std::string text = kvotools::trimmedLine(session_.source(b.files[0])[c.line - 1]);
        if (!text.empty() && text[0] == '#') // no debug statement on such a line
            say("  note: a directive or include line never stops\n");
    }

    void deleteBreakpoint(int number) {
        for (size_t i = 0; i < breakpoints_.size(); ++i) {
            if (breakpoints_[i].number != number) continue;
            for (int s : breakpoints_[i].slots)
                session_.clearSlot(s);
            breakpoints_.erase(breakpoints_.begin() + static_cast<long>(i));
            say("deleted breakpoint %d\n", number);
            return;
        }
        say("no breakpoint %d\n", number);
    }

    void deleteAll() {
        session_.clearAllSlots();
        breakpoints_.clear();
        say("deleted all breakpoints\n");
    }

    // The answer to "delete all breakpoints?".
    void answer(const std::string& line) {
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

    void listBreakpoints() {
        if (breakpoints_.empty()) {
            say("no breakpoints\n");
            return;
        }
        for (const Breakpoint& b : breakpoints_) {
            say("  %d  %s:%d", b.number, b.file.c_str(), b.line);
            // What the channel holds, read back: slot, file index, line index.
            for (int s : b.slots) {
                const KvoBreakPointSlot slot = session_.readSlot(s);
                say("  [slot %d: file index %d, line index %d%s]", s, slot.file, slot.line,
                    slot.enabled ? "" : ", off");
            }
            say("\n");
            if (!b.condition.empty()) say("        stop only if %s\n", b.condition.c_str());
        }
    }

    void start() {
        const bool over = session_.phase() == Phase::Ended || session_.phase() == Phase::Faulted;
        if (session_.launched() && over && !restart()) return;
        std::string error;
        // The host writes into our pipe (from the start on, so nothing is lost).
        const bool redirected = catchHostOutput_ && hostOutput_.redirect();
        const bool launched = session_.launch(error);
        if (redirected) hostOutput_.restore();
        if (!launched) {
            say(session_.launched() ? "%s\n" : "kvodbg: %s\n", error.c_str());
            return;
        }
        say("started %s\n", baseName(session_.options().script).c_str());
    }

    // A script that has ended (or raised an exception, which ends it) starts again from a
    // fresh copy of its files (they may have been changed meanwhile), with the breakpoints
    // set again in the new channel.
    bool restart() {
        session_.finish();
        showHostOutput(false);
        session_.removeOutDir();
        std::string error;
        if (!session_.prepare(error)) {
            say("kvodbg: %s\n", error.c_str());
            session_.finish();
            return false;
        }
        for (const std::string& warning : session_.warnings())
            say("warning: %s\n", warning.c_str());
        prepared();
        values_.reset(); // another host process: whether it inspects is learnt again
        for (size_t i = 0; i < breakpoints_.size();) {
            if (place(breakpoints_[i])) {
                ++i;
                continue;
            }
            say("  so breakpoint %d is deleted\n", breakpoints_[i].number);
            breakpoints_.erase(breakpoints_.begin() + static_cast<long>(i));
        }
        return true;
    }

    // continue (kind null), step, next or finish.
    void resume(const StepKind* kind) {
        if (session_.phase() == Phase::NotStarted) {
            say("the script has not been started (run starts it)\n");
            return;
        }
        if (session_.phase() == Phase::Ended) {
            say("the script has ended (run starts it again)\n");
            return;
        }
        if (session_.phase() == Phase::Faulted) {
            say("the script has raised an exception (run starts it again)\n");
            return;
        }
        const int file = session_.last().file;
        const int line = session_.copyLine(file, session_.last().line);
        bool step = kind != nullptr;
        // The host's gosub levels where it tells them, else the script's text, say where a
        // next or finish begins (as in the adapter).
        const int depth = step && *kind != StepKind::In ? values_.depth() : -1;
        const bool inside = depth >= 0 ? depth > 0 : flow_.insideSubroutine(file, line);
        if (step && *kind == StepKind::Out && !inside) {
            say("not in a subroutine: finish goes on as continue does\n");
            step = false;
        }
        stepping_ = step;
        if (step) {
            stepKind_ = *kind;
            stepper_.begin(file, line, depth);
        }
        values_.forget();
        if (session_.resume(step) == KVO_NOT_PAUSED) {
            stepping_ = false;
            say("the script is not paused\n");
        } else {
            interruptPending_ = false;
        }
    }

    void list(const Command& c) {
        const bool started = session_.phase() != Phase::NotStarted && session_.last().file >= 0;
        const int currentFile = started ? session_.last().file : -1;
        const int currentLine = started ? session_.copyLine(currentFile, session_.last().line) : -1;
        int file = currentFile, line = currentLine;
        if (c.line > 0) {
            const std::vector<int> indexes = findFileIndexes(session_.files(), c.file);
            if (indexes.empty()) {
                say("no file %s in this script\n", c.file.c_str());
                return;
            }
            file = indexes[0];
            line = c.line - 1;
            const size_t count = session_.source(file).size();
            if (static_cast<size_t>(c.line) > count) {
                say("%s has %u lines\n", session_.fileName(file).c_str(), unsigned(count));
                return;
            }
        } else if (file < 0) {
            say("no line has run yet\n");
            return;
        }
        // => where the script stands, > the line asked for (when it is another).
        const bool sameFile = currentFile >= 0 && pathKey(session_.fileName(currentFile)) ==
                                                      pathKey(session_.fileName(file));
        const std::vector<std::string>& lines = session_.source(file);
        const int first = line > 4 ? line - 4 : 0;
        const int end =
            line + 5 < static_cast<int>(lines.size()) ? line + 5 : static_cast<int>(lines.size());
        for (int i = first; i < end; ++i) {
            const char* mark = sameFile && i == currentLine ? "=>" : i == line ? " >" : "  ";
            say("%s%4d  %s\n", mark, i + 1, lines[i].c_str());
        }
    }
};

} // namespace

int runCommandLine(DebugSession& session, const CommandLineOptions& options) {
    installConsoleControl();
    g_terminalCodePage = options.terminalCodePage == GetACP() ? 0 : options.terminalCodePage;
    std::string error;
    if (!session.prepare(error)) {
        say("kvodbg: %s\n", error.c_str());
        session.finish();
        return 1;
    }
    say("instrumented %s into %s\n", baseName(session.options().script).c_str(),
        session.options().outDir.c_str());
    for (size_t i = 0; i < session.files().size(); ++i)
        say("  file %u: %s\n", unsigned(i), session.files()[i].c_str());
    for (const std::string& warning : session.warnings())
        say("warning: %s\n", warning.c_str());

    // A host that shares our console writes there itself; one that would write into our
    // pipe or file, in the system's code page, is caught and passed on.
    DWORD mode;
    const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    CommandLine commands(session, options.interactive, !console);
    commands.prepared();
    // Lives as long as the process: its thread may still be in a read, or just back from
    // one, when the session ends, and the process ends through ExitProcess.
    static CommandReader reader;
    int exitCode = 0;
    if (!reader.start()) {
        say("kvodbg: cannot start reading commands\n");
        exitCode = 1;
    } else {
        commands.run(reader);
    }
    commands.finish();
    return exitCode;
}

} // namespace kvodbg

namespace kvodbg {

void commandLineCleanedUp() {
    if (g_cleanedUp) SetEvent(g_cleanedUp);
}

} // namespace kvodbg
