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

namespace kvodbg {
namespace {

// ---- Console control events ----------------------------------------------------------------
// Ctrl-C at a terminal pauses a running script, as in other debuggers; a second Ctrl-C (or
// one when no script runs) and Ctrl-Break end the session the way quit does, and so does
// closing the console. The handler runs on a thread of its own: it only records the event
// and wakes the command loop, which acts on it; for a closing console, whose process ends
// when the handler returns, it also waits until the session has been cleaned up.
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

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Breakpoint {
    int number;
    std::string file; // as the user typed it
    int line;         // counted from 1
    std::vector<int> slots;
};

class CommandLine {
  public:
    CommandLine(DebugSession& session, bool interactive)
        : session_(session), interactive_(interactive) {}

    // The command loop; returns when the user quits or the input ends.
    void run(CommandReader& reader) {
        std::string held; // a command waiting for the script to stop
        bool holding = false;
        for (;;) {
            if (!actOnConsoleEvents()) return;
            if (session_.launched()) poll();
            if (!holding) {
                if (interactive_ && !prompted_) {
                    say("(kvodbg) ");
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
                holding = true;
                prompted_ = false;
            }
            const Command command = parseCommand(held);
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
            if (!execute(command)) return;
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
    }

  private:
    DebugSession& session_;
    bool interactive_;
    bool prompted_ = false;         // a prompt stands on the terminal
    bool interruptPending_ = false; // a Ctrl-C asked for a pause that has not come yet
    std::vector<Breakpoint> breakpoints_;
    int nextBreakpoint_ = 1;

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

    // A report that comes while a prompt stands goes on a line of its own, and the prompt
    // is shown again after it.
    void report() {
        if (interactive_ && prompted_) {
            say("\n");
            prompted_ = false;
        }
    }

    void poll() {
        const Phase before = session_.phase();
        const SessionEvent event = session_.poll();
        if (event.kind != SessionEventKind::None) interruptPending_ = false;
        switch (event.kind) {
        case SessionEventKind::None:
            return;
        case SessionEventKind::Stopped:
            report();
            say("stopped at %s\n", session_.position(event.file, event.line).c_str());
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

    void showHostErrors() {
        for (const std::string& line : session_.takeHostErrors())
            say("%s\n", line.c_str());
    }

    bool execute(const Command& c) {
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
            deleteBreakpoint(c.number);
            return true;
        case CommandKind::Clear:
            session_.clearAllSlots();
            breakpoints_.clear();
            say("deleted all breakpoints\n");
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
        case CommandKind::Run:
            start();
            return true;
        case CommandKind::Continue:
        case CommandKind::Step:
            resume(c.kind == CommandKind::Step);
            return true;
        case CommandKind::Pause:
            if (session_.phase() != Phase::Running && session_.phase() != Phase::Paused) {
                say("the script is not running\n");
            } else {
                session_.requestPause();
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
        say("commands (lines count from 1):\n"
            "  break FILE:LINE (b)  set a breakpoint in every copy of FILE\n"
            "  delete N, clear      delete breakpoint N, or all of them\n"
            "  info breakpoints     list the breakpoints, as the channel holds them\n"
            "  run (r)              start the script\n"
            "  continue (c)         go on from a stop\n"
            "  step (s)             run one line and stop\n"
            "  pause                stop the running script at its next line\n"
            "  where (w), list (l)  show the current line, or the lines around it\n"
            "  list FILE:LINE       show the lines around a place\n"
            "  info exception       the exception the script raised\n"
            "  sleep MS             wait, watching the script (for command files)\n"
            "  quit (q)             end the script and the debugger\n");
    }

    void setBreakpoint(const Command& c) {
        const std::vector<int> indexes = findFileIndexes(session_.files(), c.file);
        if (indexes.empty()) {
            say("no file %s in this script\n", c.file.c_str());
            return;
        }
        const size_t lines = session_.source(indexes[0]).size();
        if (static_cast<size_t>(c.line) > lines) {
            say("%s has %u lines\n", session_.fileName(indexes[0]).c_str(), unsigned(lines));
            return;
        }
        for (const Breakpoint& b : breakpoints_) {
            if (findFileIndexes(session_.files(), b.file) == indexes && b.line == c.line) {
                say("breakpoint %d is already at %s:%d\n", b.number, b.file.c_str(), b.line);
                return;
            }
        }
        Breakpoint b{nextBreakpoint_, c.file, c.line, {}};
        // One slot for every index of the file: a file included twice has two.
        for (int file : indexes) {
            const int slot = session_.freeSlot();
            if (!session_.setSlot(slot, file, session_.lineIndexOn(file, c.line - 1))) {
                say("no free breakpoint slot\n");
                for (int s : b.slots)
                    session_.clearSlot(s);
                return;
            }
            b.slots.push_back(slot);
        }
        ++nextBreakpoint_;
        breakpoints_.push_back(b);
        say("breakpoint %d at %s", b.number,
            session_.position(indexes[0], session_.lineIndexOn(indexes[0], c.line - 1)).c_str());
        if (indexes.size() > 1) {
            say(" (in %u copies: files", unsigned(indexes.size()));
            for (int file : indexes)
                say(" %d", file);
            say(")");
        }
        say("\n");
        const std::string text = kvotools::trimmedLine(session_.source(indexes[0])[c.line - 1]);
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
        }
    }

    void start() {
        std::string error;
        if (!session_.launch(error)) {
            say(session_.launched() ? "%s\n" : "kvodbg: %s\n", error.c_str());
            return;
        }
        say("started %s\n", baseName(session_.options().script).c_str());
    }

    void resume(bool step) {
        if (session_.phase() == Phase::NotStarted) {
            say("the script has not been started (run starts it)\n");
            return;
        }
        if (session_.phase() == Phase::Ended) {
            say("the script has ended\n");
            return;
        }
        if (session_.resume(step) == KVO_NOT_PAUSED)
            say("the script is not paused\n");
        else
            interruptPending_ = false;
    }

    void list(const Command& c) {
        int file = session_.last().file, line = session_.last().line;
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
        } else {
            line = session_.copyLine(file, line);
        }
        const std::vector<std::string>& lines = session_.source(file);
        const int first = line > 4 ? line - 4 : 0;
        const int end =
            line + 5 < static_cast<int>(lines.size()) ? line + 5 : static_cast<int>(lines.size());
        for (int i = first; i < end; ++i)
            say("%s%4d  %s\n", i == line ? "=>" : "  ", i + 1, lines[i].c_str());
    }
};

} // namespace

int runCommandLine(DebugSession& session, bool interactive) {
    installConsoleControl();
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

    CommandLine commands(session, interactive);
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
