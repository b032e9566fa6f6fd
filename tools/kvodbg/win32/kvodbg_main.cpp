// kvodbg [--out DIR] [--common DIR] [--host PROGRAM] SCRIPT: the command-line debugger.
//
// It is the front-end of the plug-in and follows its order:
//   1. DBOutDir, DBCommonDir, DBEncode: the script and its includes become NNN.ds files
//      (run by the host) and NNN.as copies (read here to show source lines);
//   2. GenerateChannelName and CreateDebugChannel; breakpoints go into the channel's table
//      at once, so those set before "run" are in force from the first line;
//   3. DebugExec starts the host on 000.ds, telling it the channel by --channel NAME;
//   4. GetCurrentLine is polled about every 10 ms, while commands are read at the same
//      time, and every change of state is reported;
//   5. at the end CloseDebugHandle (which also ends a debuggee still running), then
//      CloseDebugChannel, then the library is unloaded.
#include <windows.h>
#include <tlhelp32.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/win32/plugin_loader.h"
#include "kvodbg/debugger_commands.h"
#include "kvodebug.h"

using namespace kvodbg;

namespace {

// Every export of the plug-in, resolved once at start.
struct Api : KvoExports {
    HMODULE module = nullptr;

    // False, with the missing name in a message, when the plug-in cannot be used.
    bool load() {
        module = kvotools::loadPluginBesideProgram();
        if (!module) {
            fputs("kvodbg: cannot load kvodebug.ovx beside kvodbg.exe\n", stderr);
            return false;
        }
        if (const char* missing = kvotools::resolveExports(module, *this)) {
            fprintf(stderr, "kvodbg: kvodebug.ovx does not export %s\n", missing);
            return false;
        }
        return true;
    }
};

// ---- Commands arrive on a reader thread, so the script is watched while the user types ----

class CommandReader {
  public:
    CommandReader() { InitializeCriticalSection(&lock_); }
    bool start() {
        thread_ = CreateThread(nullptr, 0, &CommandReader::threadMain, this, 0, nullptr);
        return thread_ != nullptr;
    }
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
    void readAll() {
        char buffer[1024];
        std::string line;
        while (fgets(buffer, sizeof buffer, stdin)) {
            line += buffer;
            if (line.back() != '\n') continue; // a longer line comes in parts
            line.pop_back();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            push(line);
            line.clear();
        }
        if (!line.empty()) push(line);
        EnterCriticalSection(&lock_);
        ended_ = true;
        LeaveCriticalSection(&lock_);
    }
    void push(const std::string& line) {
        EnterCriticalSection(&lock_);
        lines_.push_back(line);
        LeaveCriticalSection(&lock_);
    }
    CRITICAL_SECTION lock_;
    HANDLE thread_ = nullptr;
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

std::string fullPath(const std::string& path) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return n == 0 || n >= MAX_PATH ? path : std::string(full);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether a process started by this one still runs. The plug-in keeps the debuggee's
// handle to itself; a debuggee that dies without closing its side of the channel (killed,
// or unable to open it) would otherwise leave the state "running" for ever.
bool childProcessRuns() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return true; // cannot tell: assume it runs
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    const DWORD self = GetCurrentProcessId();
    for (BOOL ok = Process32First(snapshot, &entry); ok && !found;
         ok = Process32Next(snapshot, &entry))
        found = entry.th32ParentProcessID == self;
    CloseHandle(snapshot);
    return found;
}

// How long kvodbg waits at its end for the debuggee's process to go before it removes the
// output directory anyway.
constexpr DWORD kChildEndWaitMs = 20000;

// ---- The session -------------------------------------------------------------------------

enum class Phase { NotStarted, Running, Paused, Faulted, Ended };

struct Breakpoint {
    int number;
    std::string file; // as the user typed it
    int line;         // counted from 1
    std::vector<int> slots;
};

class Session {
  public:
    Session(Api& api, bool interactive) : api_(api), interactive_(interactive) {}

    std::string outDir, commonDir, hostProgram, script;
    bool ownOutDir = false;

    bool prepare() {
        // A directory named by --out is made when it is missing, and kept at the end.
        if (!ownOutDir && GetFileAttributesA(outDir.c_str()) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryA(outDir.c_str(), nullptr);
        if (ownOutDir && !CreateDirectoryA(outDir.c_str(), nullptr)) {
            say("kvodbg: cannot create the output directory %s\n", outDir.c_str());
            return false;
        }
        char list[KVO_FILE_LIST_BUFFER] = {};
        if (api_.DBOutDir(0, outDir.c_str(), 0, 0) != KVO_OK ||
            api_.DBCommonDir(0, commonDir.c_str(), 0, 0) != KVO_OK ||
            api_.DBEncode(list, script.c_str(), 0, 0) != KVO_OK) {
            say("kvodbg: %s could not be instrumented (a missing file or include, or includes "
                "nested too deeply)\n",
                script.c_str());
            return false;
        }
        files_ = parseFileList(list);
        sources_.assign(files_.size(), {});
        loaded_.assign(files_.size(), false);
        say("instrumented %s into %s\n", baseName(script).c_str(), outDir.c_str());
        for (size_t i = 0; i < files_.size(); ++i)
            say("  file %u: %s\n", unsigned(i), files_[i].c_str());
        return createChannel();
    }

    // The command loop; returns when the user quits or the input ends.
    void run(CommandReader& reader) {
        std::string held; // a command waiting for the script to stop
        bool holding = false;
        for (;;) {
            if (launched_) poll();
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
                    Sleep(10);
                    continue;
                }
                holding = true;
                prompted_ = false;
            }
            const Command command = parseCommand(held);
            if (phase_ == Phase::Running && waitsForStop(command)) {
                if (!interactive_) {
                    Sleep(10);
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

    // The order the plug-in asks for: the launcher first, then this side of the channel.
    void finish() {
        if (launched_) {
            if (phase_ == Phase::Running || phase_ == Phase::Paused) say("ending the script\n");
            api_.CloseDebugHandle(0, 0, 0, 0);
            launched_ = false;
        }
        if (channelOpen_) api_.CloseDebugChannel(0, 0, 0, 0);
        channelOpen_ = false;
    }

    void removeOutDir() {
        if (!ownOutDir) return;
        // The debuggee's files stay open until its process is gone, which a loaded machine
        // may finish well after the launcher has let it go: wait for that (bounded), then
        // give the platform a moment more to close them.
        const DWORD start = GetTickCount();
        while (childProcessRuns() && GetTickCount() - start < kChildEndWaitMs)
            Sleep(20);
        for (int attempt = 0; attempt < 50; ++attempt) {
            WIN32_FIND_DATAA found;
            const std::string pattern = outDir + "\\*";
            HANDLE find = FindFirstFileA(pattern.c_str(), &found);
            if (find != INVALID_HANDLE_VALUE) {
                do {
                    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                        DeleteFileA((outDir + "\\" + found.cFileName).c_str());
                } while (FindNextFileA(find, &found));
                FindClose(find);
            }
            if (RemoveDirectoryA(outDir.c_str())) return;
            Sleep(20);
        }
    }

  private:
    Api& api_;
    bool interactive_;
    char channel_[KVO_CHANNEL_NAME_BUFFER] = {};
    bool channelOpen_ = false;
    bool launched_ = false;
    bool prompted_ = false; // a prompt stands on the terminal
    int pollsSinceProcessCheck_ = 0;
    Phase phase_ = Phase::NotStarted;
    KvoLineStatus last_{-1, -1, -1};
    std::vector<std::string> files_;
    std::vector<std::vector<std::string>> sources_;
    std::vector<bool> loaded_;
    std::vector<Breakpoint> breakpoints_;
    int nextBreakpoint_ = 1;

    bool createChannel() {
        // The name comes from the tick count: one in use (-2) is tried again a tick later.
        for (int attempt = 0; attempt < 100; ++attempt) {
            api_.GenerateChannelName(channel_, 0, 0, 0);
            const int32_t result = api_.CreateDebugChannel(0, channel_, 0, 0);
            if (result == KVO_OK) {
                channelOpen_ = true;
                return true;
            }
            if (result != KVO_BAD_ARGUMENT) break;
            Sleep(16);
        }
        say("kvodbg: cannot create a debug channel\n");
        return false;
    }

    const std::vector<std::string>& source(int file) {
        static const std::vector<std::string> none;
        if (file < 0 || static_cast<size_t>(file) >= files_.size()) return none;
        if (!loaded_[file]) {
            char name[32];
            snprintf(name, sizeof name, "\\%03d.as", file);
            std::string content;
            if (kvotools::readWholeFile(outDir + name, content))
                sources_[file] = kvotools::splitLines(content);
            loaded_[file] = true;
        }
        return sources_[file];
    }

    std::string fileName(int file) const {
        if (file >= 0 && static_cast<size_t>(file) < files_.size()) return files_[file];
        return "file " + std::to_string(file);
    }

    // "main.as:5: mes 1" for a file index and a line index (counted from 0).
    std::string position(int file, int line) {
        std::string text = fileName(file) + ":" + std::to_string(line + 1);
        const std::vector<std::string>& lines = source(file);
        if (line >= 0 && static_cast<size_t>(line) < lines.size())
            text += ": " + trimmedLine(lines[line]);
        return text;
    }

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
        KvoLineStatus status;
        if (api_.GetCurrentLine(&status, 0, 0, 0) != KVO_OK) return;
        last_ = status;
        if ((status.state == KVO_STATE_RUNNING || status.state == KVO_STATE_PAUSED) &&
            ++pollsSinceProcessCheck_ >= 50) { // about every half second
            pollsSinceProcessCheck_ = 0;
            if (!childProcessRuns()) {
                // Read the state once more: the debuggee may have closed its side last.
                if (api_.GetCurrentLine(&status, 0, 0, 0) == KVO_OK) last_ = status;
                if (status.state == KVO_STATE_RUNNING || status.state == KVO_STATE_PAUSED) {
                    if (phase_ != Phase::Ended) {
                        phase_ = Phase::Ended;
                        report();
                        say("the script's process has ended without closing the channel\n");
                    }
                    return;
                }
            }
        }
        if (status.state == KVO_STATE_EXCEPTION && phase_ != Phase::Faulted &&
            phase_ != Phase::Ended) {
            phase_ = Phase::Faulted;
            report();
            char name[KVO_EXCEPTION_NAME_BUFFER] = {}, address[KVO_EXCEPTION_ADDRESS_BUFFER] = {};
            if (api_.GetExceptionInfo(name, 0, 0, address) == KVO_OK)
                say("exception: %s at %s\n", name, address);
            else
                say("exception: (no report)\n");
            if (status.file >= 0)
                say("  last line %s\n", position(status.file, status.line).c_str());
        } else if (status.state == KVO_STATE_CLOSED && phase_ != Phase::Ended) {
            phase_ = Phase::Ended;
            report();
            say("the script has ended\n");
        } else if (status.state == KVO_STATE_PAUSED && phase_ == Phase::Running) {
            // Only a new pause can show here: ResumeApp and StepInApp set the state to
            // running before they return.
            phase_ = Phase::Paused;
            report();
            say("stopped at %s\n", position(status.file, status.line).c_str());
        }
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
            api_.ClearBreakPoint(0, 0, 0, 0);
            breakpoints_.clear();
            say("deleted all breakpoints\n");
            return true;
        case CommandKind::InfoBreakpoints:
            listBreakpoints();
            return true;
        case CommandKind::InfoException: {
            char name[KVO_EXCEPTION_NAME_BUFFER] = {}, address[KVO_EXCEPTION_ADDRESS_BUFFER] = {};
            if (api_.GetExceptionInfo(name, 0, 0, address) == KVO_OK)
                say("exception: %s at %s\n", name, address);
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
            if (phase_ != Phase::Running && phase_ != Phase::Paused) {
                say("the script is not running\n");
            } else {
                api_.BreakApp(0, 0, 0, 0);
                say("pause requested\n");
            }
            return true;
        case CommandKind::Where:
            if (phase_ == Phase::NotStarted)
                say("the script has not been started (run starts it)\n");
            else if (last_.file < 0)
                say("no line has run yet\n");
            else
                say("%s\n", position(last_.file, last_.line).c_str());
            return true;
        case CommandKind::List:
            list(c);
            return true;
        case CommandKind::Sleep: {
            // Keeps watching the script while it waits.
            const DWORD start = GetTickCount();
            while (GetTickCount() - start < static_cast<DWORD>(c.number)) {
                if (launched_) poll();
                Sleep(10);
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
        const std::vector<int> indexes = findFileIndexes(files_, c.file);
        if (indexes.empty()) {
            say("no file %s in this script\n", c.file.c_str());
            return;
        }
        const size_t lines = source(indexes[0]).size();
        if (static_cast<size_t>(c.line) > lines) {
            say("%s has %u lines\n", fileName(indexes[0]).c_str(), unsigned(lines));
            return;
        }
        for (const Breakpoint& b : breakpoints_) {
            if (findFileIndexes(files_, b.file) == indexes && b.line == c.line) {
                say("breakpoint %d is already at %s:%d\n", b.number, b.file.c_str(), b.line);
                return;
            }
        }
        Breakpoint b{nextBreakpoint_, c.file, c.line, {}};
        // One slot for every index of the file: a file included twice has two.
        for (int file : indexes) {
            int32_t slot = -1;
            api_.FindBreakPoint(&slot, -1, -1, 0); // the free-slot search
            if (slot < 0 || api_.SetBreakPoint(slot, file, c.line - 1, 0) != KVO_OK) {
                say("no free breakpoint slot\n");
                for (int s : b.slots)
                    api_.DeleteBreakPoint(s, 0, 0, 0);
                return;
            }
            b.slots.push_back(slot);
        }
        ++nextBreakpoint_;
        breakpoints_.push_back(b);
        say("breakpoint %d at %s", b.number, position(indexes[0], c.line - 1).c_str());
        if (indexes.size() > 1) {
            say(" (in %u copies: files", unsigned(indexes.size()));
            for (int file : indexes)
                say(" %d", file);
            say(")");
        }
        say("\n");
        const std::string text = trimmedLine(source(indexes[0])[c.line - 1]);
        if (!text.empty() && text[0] == '#') // no debug statement on such a line
            say("  note: a directive or include line never stops\n");
    }

    void deleteBreakpoint(int number) {
        for (size_t i = 0; i < breakpoints_.size(); ++i) {
            if (breakpoints_[i].number != number) continue;
            for (int s : breakpoints_[i].slots)
                api_.DeleteBreakPoint(s, 0, 0, 0);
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
                KvoBreakPointSlot slot;
                api_.GetBreakPoint(&slot, s, 0, 0);
                say("  [slot %d: file index %d, line index %d%s]", s, slot.file, slot.line,
                    slot.enabled ? "" : ", off");
            }
            say("\n");
        }
    }

    void start() {
        if (launched_) {
            say("the script has already been started\n");
            return;
        }
        const std::string commandLine =
            "\"" + hostProgram + "\" --channel " + channel_ + " \"" + outDir + "\\000.ds\"";
        if (api_.DebugExec(0, commandLine.c_str(), 0, 0) != KVO_OK) {
            say("kvodbg: cannot start %s\n", hostProgram.c_str());
            return;
        }
        launched_ = true;
        phase_ = Phase::Running;
        say("started %s\n", baseName(script).c_str());
    }

    void resume(bool step) {
        if (phase_ == Phase::NotStarted) {
            say("the script has not been started (run starts it)\n");
            return;
        }
        if (phase_ == Phase::Ended) {
            say("the script has ended\n");
            return;
        }
        const int32_t result = step ? api_.StepInApp(0, 0, 0, 0) : api_.ResumeApp(0, 0, 0, 0);
        if (result == KVO_BAD_ARGUMENT) {
            say("the script is not paused\n");
            return;
        }
        if (phase_ == Phase::Paused) phase_ = Phase::Running;
    }

    void list(const Command& c) {
        int file = last_.file, line = last_.line;
        if (c.line > 0) {
            const std::vector<int> indexes = findFileIndexes(files_, c.file);
            if (indexes.empty()) {
                say("no file %s in this script\n", c.file.c_str());
                return;
            }
            file = indexes[0];
            line = c.line - 1;
        } else if (file < 0) {
            say("no line has run yet\n");
            return;
        }
        const std::vector<std::string>& lines = source(file);
        const int first = line > 4 ? line - 4 : 0;
        const int end =
            line + 5 < static_cast<int>(lines.size()) ? line + 5 : static_cast<int>(lines.size());
        for (int i = first; i < end; ++i)
            say("%s%4d  %s\n", i == line ? "=>" : "  ", i + 1, lines[i].c_str());
    }
};

int usage() {
    fputs("usage: kvodbg [--out DIR] [--common DIR] [--host PROGRAM] SCRIPT\n"
          "Commands are read from standard input, one a line; type help for a list.\n",
          stderr);
    return 2;
}

bool isConsole(HANDLE handle) {
    DWORD mode;
    return GetConsoleMode(handle, &mode) != 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string out, common, host, script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--out" || arg == "--common" || arg == "--host") && i + 1 < argc) {
            (arg == "--out" ? out : arg == "--common" ? common : host) = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage();
        } else if (script.empty()) {
            script = arg;
        } else {
            return usage();
        }
    }
    if (script.empty()) return usage();

    Api api;
    if (!api.load()) return 3;
    Session session(api, isConsole(GetStdHandle(STD_INPUT_HANDLE)));
    session.script = fullPath(script); // the encoder splits the path at its last backslash
    if (!common.empty()) session.commonDir = fullPath(common);
    if (!host.empty()) {
        session.hostProgram = fullPath(host);
    } else {
        const std::string dir = kvotools::programDirectory();
        if (!dir.empty()) session.hostProgram = dir + "kvorun.exe";
    }
    if (!out.empty()) {
        session.outDir = fullPath(out);
    } else {
        // A fresh directory of our own, removed at the end.
        char temp[MAX_PATH];
        const DWORD n = GetTempPathA(MAX_PATH, temp);
        std::string base = n == 0 || n >= MAX_PATH ? std::string(".\\") : std::string(temp);
        session.outDir = fullPath(base + "kvodbg-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(GetTickCount()));
        session.ownOutDir = true;
    }

    int exitCode = 0;
    CommandReader reader;
    if (!session.prepare()) {
        exitCode = 1;
    } else if (!reader.start()) {
        say("kvodbg: cannot start reading commands\n");
        exitCode = 1;
    } else {
        session.run(reader);
    }
    session.finish();
    session.removeOutDir();
    FreeLibrary(api.module);
    // The reader may still be blocked in a read of the terminal: end the process directly.
    fflush(stdout);
    ExitProcess(static_cast<UINT>(exitCode));
}
