/*
 * Carries one debugging session over the plug-in's exported functions. prepare comes first: it has
 * the script instrumented into the output directory, fills the file table and opens the channel
 * whose name launch puts on the host's command line. After that poll reads the host's state and
 * resume lets the script go on, and both report to tracker_, which turns raw states into session
 * events. finish lets go of the host and then of the channel, and removeOutDir follows once
 * nothing more is needed from the directory.
 */
#include "kvodbg/win32/debug_session.h"

#include <stdio.h>

#include "common/text.h"
#include "common/win32/plugin_loader.h"
#include "kvodbg/debugger_commands.h"
#include "kvodbg/win32/host_process.h"

namespace kvodbg {

bool Api::load(std::string& error) {
    module = kvotools::loadPluginBesideProgram();
    if (!module) {
        error = "cannot load kvodebug.ovx beside kvodbg.exe";
        return false;
    }
    // A null result means that nothing is missing; otherwise it is the name of the export that
    // could not be bound, and it goes into the message.
    if (const char* missing = kvotools::resolveExports(module, *this)) {
        error = std::string("kvodebug.ovx does not export ") + missing;
        return false;
    }
    return true;
}

// GetFullPathNameA returns the length when the result fits and the size it needs when it does not,
// so n >= MAX_PATH means there is no usable text in the buffer. In that case, as on failure, the
// path goes back as it was given.
std::string fullPath(const std::string& path) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return n == 0 || n >= MAX_PATH ? path : std::string(full);
}

// Only makes up a name; prepare creates the directory. The first call in process 1234 at tick
// 56789 gives kvodbg-1234-56789-1 under the temporary directory.
std::string freshOutDirName() {
    char temp[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, temp);
    const std::string base = n == 0 || n >= MAX_PATH ? std::string(".\\") : std::string(temp);
    static unsigned serial = 0; // two sessions of one process within a tick differ too
    return fullPath(base + "kvodbg-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(GetTickCount()) + "-" + std::to_string(++serial));
}

// An unknown program directory gives an empty string, not a bare "kvorun.exe" that would be looked
// up elsewhere.
std::string defaultHostProgram() {
    const std::string dir = kvotools::programDirectory();
    return dir.empty() ? std::string() : dir + "kvorun.exe";
}

bool DebugSession::prepare(std::string& error) {
    const std::string& outDir = options_.outDir;
    // A directory named by the user is made when it is missing, and kept at the end.
    if (!options_.ownOutDir && GetFileAttributesA(outDir.c_str()) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryA(outDir.c_str(), nullptr);
    // CreateDirectoryA fails for a directory that exists, so a directory of our own is one this
    // session has just made. removeOutDir relies on that when it deletes the files in it.
    if (options_.ownOutDir && !CreateDirectoryA(outDir.c_str(), nullptr)) {
        error = "cannot create the output directory " + outDir;
        return false;
    }
    char list[KVO_FILE_LIST_BUFFER] = {};
    if (api_.DBOutDir(0, outDir.c_str(), 0, 0) != KVO_OK ||
        api_.DBCommonDir(0, options_.commonDir.c_str(), 0, 0) != KVO_OK ||
        api_.DBEncode(list, options_.script.c_str(), 0, 0) != KVO_OK) {
        error = options_.script + " could not be instrumented (a missing file or include, or "
                                  "includes nested too deeply)";
        return false;
    }
    // The three vectors share one index, the file number that also names the outputs (file 3 is
    // 003.as). Texts are not read here: source() loads each on first use.
    files_ = parseFileList(list);
    sources_.assign(files_.size(), {});
    loaded_.assign(files_.size(), false);
    return createChannel(error);
}

bool DebugSession::createChannel(std::string& error) {
    // The name comes from the tick count: one in use (-2) is tried again a tick later.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // channel_ is overwritten on each attempt, so it ends up holding the name that succeeded,
        // which is the one launch hands to the host.
        api_.GenerateChannelName(channel_, 0, 0, 0);
        const int32_t result = api_.CreateDebugChannel(0, channel_, 0, 0);
        if (result == KVO_OK) {
            channelOpen_ = true;
            return true;
        }
        // Another name would not cure any other error, so only a name in use is retried: at most
        // 100 times 16 ms, about 1.6 seconds.
        if (result != KVO_NAME_IN_USE) break;
        Sleep(16);
    }
    error = "cannot create a debug channel";
    return false;
}

bool DebugSession::launch(std::string& error) {
    // launched_ stays set until stopHost, so a second launch cannot start another host on the same
    // channel.
    if (launched_) {
        error = "the script has already been started";
        return false;
    }
    // The quotes keep paths with spaces in one argument. 000.ds is the instrumented copy of file
    // 0, the main script; the host never gets the original.
    const std::string commandLine = "\"" + options_.hostProgram + "\" --channel " + channel_ +
                                    " \"" + options_.outDir + "\\000.ds\"";
    if (api_.DebugExec(0, commandLine.c_str(), 0, 0) != KVO_OK) {
        error = "cannot start " + options_.hostProgram;
        return false;
    }
    launched_ = true;
    tracker_.started();
    return true;
}

// A status that cannot be read gives an empty event and leaves the tracker as it was. Looking for
// the process means a snapshot of the whole system, so it is done only on every 50th poll, and not
// at all once the channel is closed or the session has ended.
SessionEvent DebugSession::poll() {
    KvoLineStatus status;
    if (api_.GetCurrentLine(&status, 0, 0, 0) != KVO_OK) return SessionEvent{};
    bool hostGone = false;
    if (status.state != KVO_STATE_CLOSED && tracker_.phase() != Phase::Ended &&
        ++pollsSinceProcessCheck_ >= 50) { // about every half second
        pollsSinceProcessCheck_ = 0;
        if (!childProcessRuns()) {
            // Read the state once more: the host may have closed its side last.
            if (api_.GetCurrentLine(&status, 0, 0, 0) != KVO_OK) return SessionEvent{};
            hostGone = true;
        }
    }
    return tracker_.observe(status, hostGone);
}

// The tracker moves on only when the plug-in accepted the request; after a refusal the script
// still counts as stopped where it was.
int32_t DebugSession::resume(bool step) {
    const int32_t result = step ? api_.StepInApp(0, 0, 0, 0) : api_.ResumeApp(0, 0, 0, 0);
    if (result == KVO_OK) tracker_.resumed();
    return result;
}

// name and address are written only on success, so a caller's earlier values survive a failure.
bool DebugSession::exceptionInfo(std::string& name, std::string& address) {
    char n[KVO_EXCEPTION_NAME_BUFFER] = {}, a[KVO_EXCEPTION_ADDRESS_BUFFER] = {};
    if (api_.GetExceptionInfo(n, 0, 0, a) != KVO_OK) return false;
    name = n;
    address = a;
    return true;
}

void DebugSession::stopHost() {
    if (launched_) api_.CloseDebugHandle(0, 0, 0, 0);
    launched_ = false;
}

// Each flag is cleared with the thing it stands for, so a second call, or one after stopHost,
// closes nothing twice.
void DebugSession::finish() {
    stopHost();
    if (channelOpen_) api_.CloseDebugChannel(0, 0, 0, 0);
    channelOpen_ = false;
}

// How long the end of a session waits for the host's process to go before it removes the
// output directory anyway.
constexpr DWORD kChildEndWaitMs = 20000;

// A directory the user named is left alone unless force is set.
void DebugSession::removeOutDir(bool force) {
    if (!options_.ownOutDir && !force) return;
    const std::string& outDir = options_.outDir;
    // The host's files stay open until its process is gone, which a loaded machine may
    // finish well after the launcher has let it go: wait for that (bounded), then give the
    // platform a moment more to close them.
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
    // 0x20, or 32 ms.
    while (childProcessRuns() && GetTickCount() - start < kChildEndWaitMs)
        Sleep(20);
    // Up to 50 rounds of 20 ms, about a second, since a file still open in one round may be
    // deletable in the next. Subdirectories are not entered; one that is there keeps
    // RemoveDirectoryA failing, and the directory then stays.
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
        // A directory that is already gone counts as removed, which also ends the loop at once
        // when it never existed.
        if (RemoveDirectoryA(outDir.c_str()) ||
            GetFileAttributesA(outDir.c_str()) == INVALID_FILE_ATTRIBUTES)
            return;
        Sleep(20);
    }
}

// A number outside the table still gives a printable name, such as "file 7", so position can take
// whatever the host reports.
std::string DebugSession::fileName(int file) const {
    if (file >= 0 && static_cast<size_t>(file) < files_.size()) return files_[file];
    return "file " + std::to_string(file);
}

// Reads the outDir copy (file 3 is \003.as) the first time a file is asked for. loaded_ is set
// even when the read fails, so an unreadable file yields no lines and is not tried again on every
// call. The reference points into sources_ and holds until prepare fills it anew.
const std::vector<std::string>& DebugSession::source(int file) {
    static const std::vector<std::string> none;
    if (file < 0 || static_cast<size_t>(file) >= files_.size()) return none;
    if (!loaded_[file]) {
        char name[32];
        snprintf(name, sizeof name, "\\%03d.as", file);
        std::string content;
        if (kvotools::readWholeFile(options_.outDir + name, content))
            sources_[file] = kvotools::splitLines(content);
        loaded_[file] = true;
    }
    return sources_[file];
}

std::string DebugSession::position(int file, int line) {
    std::string text = fileName(file) + ":" + std::to_string(line + 1);
    const std::vector<std::string>& lines = source(file);
    if (line >= 0 && static_cast<size_t>(line) < lines.size())
        text += ": " + trimmedLine(lines[line]);
    return text;
}

// slot keeps -1 when the search stores nothing, and setSlot refuses negative slots, so the result
// can be passed straight on.
int DebugSession::freeSlot() {
    int32_t slot = -1;
    api_.FindBreakPoint(&slot, -1, -1, 0); // the free-slot search
    return slot;
}

bool DebugSession::setSlot(int slot, int file, int line) {
    return slot >= 0 && api_.SetBreakPoint(slot, file, line, 0) == KVO_OK;
}

// All fields stay -1 when the plug-in fills nothing in.
KvoBreakPointSlot DebugSession::readSlot(int slot) {
    KvoBreakPointSlot copy{-1, -1, -1};
    api_.GetBreakPoint(&copy, slot, 0, 0);
    return copy;
}

} // namespace kvodbg
