#include "kvodbg/session/win32/debug_session.h"

#include <stdio.h>

#include "common/text.h"
#include "common/win32/plugin_loader.h"
#include "common/win32/value_window.h"
#include "instrument/device_name.h"
#include "common/text.h"
#include "kvodbg/session/file_names.h"
#include "kvodbg/session/host_errors.h"
#include "kvodbg/session/out_dir_name.h"
#include "kvodbg/session/script_charset.h"
#include "kvodbg/session/script_lines.h"
#include "kvodbg/session/win32/encode_failure.h"
#include "kvodbg/session/win32/out_dir.h"
#include "kvodbg/session/win32/text_encoding.h"

namespace kvodbg {

bool Api::load(std::string& error) {
    module = kvotools::loadPluginBesideProgram();
    if (!module) {
        error = "cannot load kvodebug.ovx beside kvodbg.exe";
        return false;
    }
    if (const char* missing = kvotools::resolveExports(module, *this)) {
        error = std::string("kvodebug.ovx does not export ") + missing;
        return false;
    }
    return true;
}

namespace {

std::string lastPart(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One note for the files (path, name) that are UTF-8 text beyond ASCII while the system's
// code page is another (script_charset.h); "" when none is.
std::string utf8Note(const std::vector<std::pair<std::string, std::string>>& files) {
    if (GetACP() == CP_UTF8) return std::string();
    std::vector<std::string> names;
    bool fits = true;
    for (const auto& file : files) {
        bool named = false;
        for (const std::string& name : names)
            named = named || name == file.second;
        std::string content, ansi;
        if (named || !kvotools::readWholeFile(file.first, content) || !isUtf8BeyondAscii(content))
            continue;
        names.push_back(file.second);
        fits = fits && recodeExactly(content, CP_UTF8, CP_ACP, ansi);
    }
    return names.empty() ? std::string() : utf8ScriptNote(names, GetACP(), fits);
}

} // namespace

std::string fullPath(const std::string& path) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return n == 0 || n >= MAX_PATH ? path : std::string(full);
}

std::string freshOutDirName() {
    char temp[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, temp);
    const std::string base = n == 0 || n >= MAX_PATH ? std::string(".\\") : std::string(temp);
    static unsigned serial = 0; // two sessions of one process within a tick differ too
    // The wrappers tag the directory, so that they can remove it if this process is killed.
    char tag[32] = {};
    const DWORD tagLength = GetEnvironmentVariableA("KVODBG_DIR_TAG", tag, sizeof tag);
    return fullPath(base + outDirName(GetCurrentProcessId(), GetTickCount(), ++serial,
                                      tagLength < sizeof tag ? tag : ""));
}

std::string defaultHostProgram() {
    const std::string dir = kvotools::programDirectory();
    return dir.empty() ? std::string() : dir + "kvorun.exe";
}

bool DebugSession::prepare(std::string& error) {
    const std::string& outDir = options_.outDir;
    const std::string failed = options_.script + " could not be instrumented: ";
    // The plug-in refuses a device as it would a missing file; say which it is.
    if (kvo::namesDevice(options_.script.c_str())) {
        error = failed + "it names a device, not a file";
        return false;
    }
    if (options_.ownOutDir) removeStaleOutDirs(); // of sessions that were killed
    const std::string scriptDir = directoryOf(options_.script);
    // The encoder writes NNN.as and NNN.ds there: among sources they could be sources.
    if (holdsSource(outDir, {scriptDir, options_.commonDir})) {
        error = "the output directory " + outDir +
                " holds the script's own files: give --out a directory of its own";
        return false;
    }
    if (!makeOutDir(outDir, options_.ownOutDir, error)) {
        error = failed + error;
        return false;
    }
    FILETIME started;
    GetSystemTimeAsFileTime(&started);
    char list[KVO_FILE_LIST_BUFFER] = {};
    if (api_.DBOutDir(0, outDir.c_str(), 0, 0) != KVO_OK) {
        error = failed + "the output directory's path is too long";
        return false;
    }
    if (api_.DBCommonDir(0, options_.commonDir.c_str(), 0, 0) != KVO_OK) {
        error = failed + "the common directory's path is too long";
        return false;
    }
    const int32_t encoded = api_.DBEncode(list, options_.script.c_str(), 0, 0);
    if (encoded != KVO_OK) {
        std::string including;
        error = explainEncodeFailure(encoded, options_.script, outDir, options_.commonDir, started,
                                     including);
        // A name written in UTF-8 is another name in the code page: say why it is not found.
        std::vector<std::pair<std::string, std::string>> read = {
            {options_.script, lastPart(options_.script)}};
        if (!including.empty() && including != options_.script)
            read.push_back({including, lastPart(including)});
        const std::string note = utf8Note(read);
        if (!note.empty()) error += "\nnote: " + note;
        return false;
    }
    files_ = parseFileList(list);
    std::vector<std::string> sourceDirs;
    for (const std::string& name : files_)
        sourceDirs.push_back(directoryOf(locateSource(name, scriptDir, options_.commonDir)));
    if (holdsSource(outDir, sourceDirs)) {
        error = "the output directory " + outDir +
                " holds one of the script's files: give --out a directory of its own";
        return false;
    }
    sources_.assign(files_.size(), {});
    loaded_.assign(files_.size(), false);
    tracker_ = StopTracker(); // a script started again begins as one never started
    mapLines();
    std::vector<std::pair<std::string, std::string>> copies;
    for (size_t file = 0; file < files_.size(); ++file)
        copies.push_back({outputName(static_cast<int>(file), "as"), files_[file]});
    const std::string note = utf8Note(copies);
    if (!note.empty()) warnings_.push_back(note);
    return createChannel(error);
}

// The line maps of all files, from their instrumented copies, and a warning for each file
// (by name, once) whose lines do not each have one index.
void DebugSession::mapLines() {
    maps_.assign(files_.size(), LineMap());
    warnings_.clear();
    std::vector<std::string> warned;
    for (size_t file = 0; file < files_.size(); ++file) {
        std::string instrumented;
        kvotools::readWholeFile(outputName(static_cast<int>(file), "ds"), instrumented);
        maps_[file] = LineMap::fromInstrumented(static_cast<int>(file), instrumented);
        const int shared = maps_[file].firstSharedLine();
        bool seen = false;
        for (const std::string& name : warned)
            seen = seen || name == files_[file];
        if (shared < 0 || seen) continue;
        warned.push_back(files_[file]);
        const std::vector<std::string>& lines = source(static_cast<int>(file));
        const bool longLine =
            static_cast<size_t>(shared) < lines.size() && lines[shared].size() >= 1999;
        const std::string where = files_[file] + ":" + std::to_string(shared + 1);
        warnings_.push_back(
            longLine ? where + " is longer than 1999 bytes: the host runs it in pieces, and "
                               "kvodbg shows every piece as that line"
                     : where + " holds a NUL byte: what follows it on that line is not in the "
                               "instrumented copy, and the next line joins this one; kvodbg "
                               "numbers the lines as its copy holds them (list shows them)");
    }
}

std::string DebugSession::outputName(int file, const char* extension) const {
    char name[32];
    snprintf(name, sizeof name, "\\%03d.%s", file, extension);
    return options_.outDir + name;
}

bool DebugSession::createChannel(std::string& error) {
    // The name comes from the tick count: one in use (-2) is tried again a tick later.
    for (int attempt = 0; attempt < 100; ++attempt) {
        api_.GenerateChannelName(channel_, 0, 0, 0);
        const int32_t result = api_.CreateDebugChannel(0, channel_, 0, 0);
        if (result == KVO_OK) {
            channelOpen_ = true;
            // Set when a pause begins, so a stop is seen at once; without it, polling.
            paused_ = OpenEventA(SYNCHRONIZE, FALSE,
                                 (std::string(KVO_PAUSED_EVENT_NAME_PREFIX) + channel_).c_str());
            // Before the host starts, which opens it before its first line. Without it the
            // host decides nothing, and every breakpoint stays the channel's.
            actions_.create(channel_, KVO_ACTIONS_SIZE_MAX);
            return true;
        }
        if (result != KVO_NAME_IN_USE) break;
        Sleep(16);
    }
    error = "cannot create a debug channel";
    return false;
}

bool DebugSession::launch(std::string& error) {
    if (launched_) {
        error = "the script has already been started";
        return false;
    }
    // The host's error lines go to a file of ours, to be shown under the sources' names.
    DeleteFileA(errorsFile().c_str());
    hostErrorsTaken_ = false;
    const std::string commandLine = "\"" + options_.hostProgram + "\" --channel " + channel_ +
                                    " --errors \"" + errorsFile() + "\" \"" + options_.outDir +
                                    "\\000.ds\"";
    // The host shares our console, and a Ctrl-C goes to every process of a console: under
    // the launcher's debugger it would raise an exception in the host and end it. Ignoring
    // Ctrl-C is inherited, so the host is started ignoring it and this process goes back
    // to its own handling (a pause, see cli/win32/prompt.h) once the host is there. So is the
    // environment, which hands the host this session's token: its window answers requests
    // that carry it whatever others send it (common/win32/value_window.h).
    const std::string token = newSessionToken();
    inspector_.setToken(token);
    SetEnvironmentVariableA(kvotools::kInspectTokenVariable, token.c_str());
    SetConsoleCtrlHandler(nullptr, TRUE);
    const int32_t started = api_.DebugExec(0, commandLine.c_str(), 0, 0);
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetEnvironmentVariableA(kvotools::kInspectTokenVariable, nullptr);
    if (started != KVO_OK) {
        error = "cannot start " + options_.hostProgram;
        return false;
    }
    launched_ = true;
    host_.find(options_.hostProgram);
    tracker_.started();
    return true;
}

SessionEvent DebugSession::poll() {
    KvoLineStatus status;
    if (api_.GetCurrentLine(&status, 0, 0, 0) != KVO_OK) return SessionEvent{};
    bool hostGone = false;
    // A look at the host's own handle costs no more than the status read.
    if (status.state != KVO_STATE_CLOSED && tracker_.phase() != Phase::Ended) {
        if (host_.ended()) {
            // Read the state once more: the host may have closed its side last.
            if (api_.GetCurrentLine(&status, 0, 0, 0) != KVO_OK) return SessionEvent{};
            hostGone = true;
        }
    }
    // Until the host is resumed, a question to it need not read the state again.
    inspector_.setPausedSeen(status.state == KVO_STATE_PAUSED && !hostGone);
    return tracker_.observe(status, hostGone);
}

DWORD DebugSession::wakeHandles(HANDLE* out, DWORD room) const {
    DWORD count = 0;
    if (paused_ && count < room) out[count++] = paused_;
    // An ended process stays signalled: only while it may still end.
    const Phase phase = tracker_.phase();
    if (launched_ && host_.handle() && count < room && phase != Phase::Ended &&
        phase != Phase::NotStarted)
        out[count++] = host_.handle();
    return count;
}

int32_t DebugSession::resume(bool step) {
    inspector_.resumed();
    const int32_t result = step ? api_.StepInApp(0, 0, 0, 0) : api_.ResumeApp(0, 0, 0, 0);
    if (result == KVO_OK) tracker_.resumed();
    return result;
}

bool DebugSession::exceptionInfo(std::string& name, std::string& address) {
    char n[KVO_EXCEPTION_NAME_BUFFER] = {}, a[KVO_EXCEPTION_ADDRESS_BUFFER] = {};
    if (api_.GetExceptionInfo(n, 0, 0, a) != KVO_OK) return false;
    name = n;
    address = a;
    return true;
}

void DebugSession::stopHost() {
    inspector_.resumed();
    // The host's handle stays: removeOutDir() waits on it.
    if (launched_) api_.CloseDebugHandle(0, 0, 0, 0);
    launched_ = false;
}

void DebugSession::finish() {
    stopHost();
    tracker_.finished();
    if (channelOpen_) api_.CloseDebugChannel(0, 0, 0, 0);
    channelOpen_ = false;
    actions_.close();
    if (paused_) CloseHandle(paused_);
    paused_ = nullptr;
}

std::vector<std::string> DebugSession::takeHostErrors() {
    std::vector<std::string> shown;
    if (hostErrorsTaken_) return shown;
    hostErrorsTaken_ = true;
    std::string content;
    if (!kvotools::readWholeFile(errorsFile(), content)) return shown;
    for (const std::string& text : kvotools::splitLines(content)) {
        HostError e;
        if (!parseHostError(text, e) || e.file < 0 ||
            static_cast<size_t>(e.file) >= files_.size()) {
            shown.push_back(text);
            continue;
        }
        shown.push_back(files_[e.file] + "(" + std::to_string(e.line) + "): " + e.message);
        // A line cut into pieces may have had a statement cut apart.
        const LineMap& map = maps_[e.file];
        const int first = map.firstIndexOn(e.line - 1);
        if (first >= 0 && map.lineOf(first + 1) == e.line - 1 &&
            source(e.file)[e.line - 1].size() >= 1999)
            shown.push_back("  " + files_[e.file] + ":" + std::to_string(e.line) +
                            " is longer than 1999 bytes: the instrumented copy cuts it into "
                            "pieces, each with a debug statement of its own, which can split a "
                            "statement; shorten that line to debug this script");
    }
    return shown;
}

std::string DebugSession::errorsFile() const {
    return options_.outDir + "\\errors.txt";
}

// How long the end of a session waits for the host's process to go before it removes the
// output directory anyway.
constexpr DWORD kChildEndWaitMs = 20000;

void DebugSession::removeOutDir(bool force) {
    if (!options_.ownOutDir && !force) return;
    // The host's files stay open until its process is gone, which a loaded machine may
    // finish well after the launcher has let it go: wait for that (bounded), then give the
    // platform a moment more to close them.
    if (host_.handle()) WaitForSingleObject(host_.handle(), kChildEndWaitMs);
    host_.forget();
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (removeDirectoryWithFiles(options_.outDir)) return;
        Sleep(20);
    }
}

std::string DebugSession::fileName(int file) const {
    if (file >= 0 && static_cast<size_t>(file) < files_.size()) return files_[file];
    return "file " + std::to_string(file);
}

const std::vector<std::string>& DebugSession::source(int file) {
    static const std::vector<std::string> none;
    if (file < 0 || static_cast<size_t>(file) >= files_.size()) return none;
    if (!loaded_[file]) {
        std::string content;
        if (kvotools::readWholeFile(outputName(file, "as"), content))
            sources_[file] = kvotools::splitLines(content);
        loaded_[file] = true;
    }
    return sources_[file];
}

int DebugSession::copyLine(int file, int index) const {
    if (file < 0 || static_cast<size_t>(file) >= maps_.size()) return index;
    const int line = maps_[file].lineOf(index);
    return line >= 0 ? line : index;
}

int DebugSession::lineIndexOn(int file, int line) const {
    if (file < 0 || static_cast<size_t>(file) >= maps_.size()) return line;
    int index = maps_[file].firstReportedOn(line);
    if (index < 0) index = maps_[file].firstIndexOn(line);
    return index >= 0 ? index : line;
}

bool DebugSession::reports(int file, int line) const {
    if (file < 0 || static_cast<size_t>(file) >= maps_.size()) return false;
    return maps_[file].firstReportedOn(line) >= 0;
}

std::vector<bool> DebugSession::reportedLines(int file) {
    const std::vector<std::string>& lines = source(file);
    std::vector<bool> reported(lines.size(), false);
    for (size_t line = 0; line < reported.size(); ++line)
        reported[line] = reports(file, static_cast<int>(line)) && !lineFlow(lines[line]).idle;
    return reported;
}

std::string DebugSession::position(int file, int index) {
    return linePosition(file, copyLine(file, index));
}

std::string DebugSession::linePosition(int file, int line) {
    // In 64 bits: a host may report any line, 2147483647 too.
    std::string text = fileName(file) + ":" + std::to_string(static_cast<long long>(line) + 1);
    const std::vector<std::string>& lines = source(file);
    if (line >= 0 && static_cast<size_t>(line) < lines.size())
        text += ": " + kvotools::trimmedLine(lines[line]);
    return text;
}

bool DebugSession::setActions(uint32_t flags, std::vector<kvotools::Action> actions,
                              std::string& error) {
    kvotools::ActionSet set;
    set.flags = flags;
    set.actions = std::move(actions);
    for (kvotools::Action& a : set.actions)
        if (a.kind == KVO_ACTION_BREAKPOINT) a.line = lineIndexOn(a.file, a.line);
    if (!actions_.writableView()) {
        error = "the actions block could not be made";
        return false;
    }
    std::string bytes;
    if (!kvotools::encodeActions(set, bytes, error)) return false;
    if (kvotools::publishActions(actions_.writableView(), actions_.room(), bytes)) return true;
    error = "the actions take more than the block's " + std::to_string(actions_.room()) + " bytes";
    return false;
}

int DebugSession::freeSlot() {
    int32_t slot = -1;
    api_.FindBreakPoint(&slot, -1, -1, 0); // the free-slot search
    return slot;
}

bool DebugSession::setSlot(int slot, int file, int line) {
    return slot >= 0 && api_.SetBreakPoint(slot, file, line, 0) == KVO_OK;
}

KvoBreakPointSlot DebugSession::readSlot(int slot) {
    KvoBreakPointSlot copy{-1, -1, -1};
    api_.GetBreakPoint(&copy, slot, 0, 0);
    return copy;
}

} // namespace kvodbg
