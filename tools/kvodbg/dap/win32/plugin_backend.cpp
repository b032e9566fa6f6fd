#include "kvodbg/dap/win32/plugin_backend.h"

#include "common/text.h"
#include "kvodbg/session/file_names.h"
#include "kvodbg/session/win32/text_encoding.h"

namespace kvodbg {
namespace {

bool exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFile(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Paths in the ANSI code page: a separator is never a character's second byte.
std::string directoryOf(const std::string& path) {
    const size_t slash = kvotools::findLastChar(path, "\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string lastPart(const std::string& path) {
    const size_t slash = kvotools::findLastChar(path, "\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Neither rooted (\x, /x) nor on a drive (C:...).
bool isRelativePath(const std::string& path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
    return !(path.size() > 1 && path[1] == ':');
}

std::string withSlash(const std::string& dir) {
    return dir.empty() || kvotools::findLastChar(dir, "\\") == dir.size() - 1 ? dir : dir + "\\";
}

} // namespace

PluginBackend::~PluginBackend() {
    close();
}

bool PluginBackend::windowsPath(const std::string& clientPath, std::string& path) const {
    if (!clientPath.empty() && clientPath[0] == '/') return unixToWindowsPath(clientPath, path);
    return utf8ToAnsi(clientPath, path);
}

std::string PluginBackend::clientPath(const std::string& path) const {
    std::string unix;
    if (unixPaths_ && windowsToUnixPath(path, unix)) return unix;
    return ansiToUtf8(path);
}

bool PluginBackend::prepare(const LaunchArguments& args, std::string& error) {
    // Paths come back in the form the client named the program in. A relative program has
    // no form of its own: it is resolved against the adapter's working directory and
    // reported in the form of the client's side, Unix paths under Wine (the editor runs on
    // the Unix side: it could not open Z:\...) and Windows paths on Windows.
    unixPaths_ = !args.program.empty() &&
                 (args.program[0] == '/' || (isRelativePath(args.program) && unixPathsAvailable()));
    SessionOptions options;
    std::string path;
    if (!windowsPath(args.program, path)) {
        error = "launch: the program path '" + args.program + "' cannot be used here";
        return false;
    }
    options.script = fullPath(path);
    if (!isFile(options.script)) {
        error = "launch: the program '" + args.program + "' does not exist";
        return false;
    }
    if (args.host.empty()) {
        options.hostProgram = defaultHostProgram();
    } else if (windowsPath(args.host, path)) {
        options.hostProgram = fullPath(path);
    }
    if (!isFile(options.hostProgram)) {
        error = "launch: the host runtime '" +
                (args.host.empty() ? ansiToUtf8(options.hostProgram) : args.host) +
                "' does not exist";
        return false;
    }
    if (!args.commonDir.empty()) {
        if (!windowsPath(args.commonDir, path)) {
            error = "launch: the common directory '" + args.commonDir + "' cannot be used here";
            return false;
        }
        options.commonDir = fullPath(path);
    }
    bool madeOutDir = false;
    if (args.outDir.empty()) {
        options.outDir = freshOutDirName();
        options.ownOutDir = true;
    } else {
        if (!windowsPath(args.outDir, path)) {
            error = "launch: the output directory '" + args.outDir + "' cannot be used here";
            return false;
        }
        options.outDir = fullPath(path);
        madeOutDir = !exists(options.outDir);
    }
    session_.reset(new DebugSession(api_, options));
    if (!session_->prepare(error)) {
        error = "launch: " + ansiToUtf8(error);
        session_->finish();
        // Nothing stays behind: our own directory, or one made for this launch.
        session_->removeOutDir(madeOutDir);
        session_.reset();
        return false;
    }

    // Where each file really is: the main script, and each include in the main script's
    // directory or, failing that, the common directory (where the encoder looks too).
    const std::string mainDir = directoryOf(options.script);
    realPaths_.clear();
    files_.clear();
    const std::vector<std::string>& names = session_->files();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        std::string real;
        if (i == 0) {
            real = options.script;
        } else if (name.size() > 1 && (name[1] == ':' || name[0] == '\\' || name[0] == '/')) {
            real = fullPath(name);
        } else {
            real = fullPath(mainDir + name);
            if (!isFile(real) && !options.commonDir.empty() &&
                isFile(withSlash(options.commonDir) + name))
                real = fullPath(withSlash(options.commonDir) + name);
        }
        realPaths_.push_back(real);
        files_.push_back(ScriptFile{ansiToUtf8(lastPart(real)), clientPath(real)});
    }
    return true;
}

bool PluginBackend::start(bool stopOnEntry, std::string& error) {
    // A pause asked for before the start stops the host at its first reported line.
    if (stopOnEntry) session_->requestPause();
    // The host writes wherever our standard handles point when it starts: a file of ours in
    // the session's directory, whose contents become output events, so nothing of it
    // reaches the protocol stream. The protocol itself goes through a private duplicate of
    // the original output, so the handles are not pointed back.
    if (!output_) {
        output_.reset(new HostOutput);
        output_->redirect(session_->options().outDir);
    }
    std::string why;
    if (!session_->launch(why)) {
        error = "cannot start the host: " + ansiToUtf8(why);
        return false;
    }
    // The core has found the host's own process; a handle of ours outlives the session's.
    if (session_->hostProcess())
        DuplicateHandle(GetCurrentProcess(), session_->hostProcess(), GetCurrentProcess(), &host_,
                        0, FALSE, DUPLICATE_SAME_ACCESS);
    return true;
}

std::vector<std::string> PluginBackend::sourceLines(int file) {
    std::vector<std::string> lines;
    for (const std::string& line : session_->source(file))
        lines.push_back(ansiToUtf8(line));
    return lines;
}

std::vector<bool> PluginBackend::reportedLines(int file) {
    // A line reports when a debug statement stands on it (the core's line map) and it does
    // something, as kvodbg's breakpoints take it.
    return session_->reportedLines(file);
}

SessionEvent PluginBackend::poll() {
    SessionEvent e = session_->poll();
    // The host reports line indexes; the client counts the source's lines.
    if (e.file >= 0 && e.line >= 0) {
        const int line = session_->copyLine(e.file, e.line);
        if (line >= 0) e.line = line;
    }
    return e;
}

std::vector<std::string> PluginBackend::takeHostErrors() {
    std::vector<std::string> errors;
    if (session_)
        for (const std::string& e : session_->takeHostErrors())
            errors.push_back(ansiToUtf8(e));
    return errors;
}

std::vector<std::string> PluginBackend::warnings() {
    std::vector<std::string> notes;
    if (session_)
        for (const std::string& w : session_->warnings())
            notes.push_back(ansiToUtf8(w));
    return notes;
}

std::vector<int> PluginBackend::filesAt(const std::string& clientPath) {
    std::vector<int> found;
    std::string path;
    if (!session_ || !windowsPath(clientPath, path)) return found;
    path = fullPath(path);
    for (size_t i = 0; i < realPaths_.size(); ++i)
        if (samePath(realPaths_[i], path)) found.push_back(static_cast<int>(i));
    return found;
}

// How long the end of a session waits for the host's process, after the host closed its
// side of the channel, before it says the end without an exit code.
constexpr DWORD kExitCodeWaitMs = 5000;

ExitStatus PluginBackend::exitStatus(long long& code) {
    if (!host_) return ExitStatus::Unknown;
    if (WaitForSingleObject(host_, 0) == WAIT_OBJECT_0) {
        DWORD exit = 0;
        if (!GetExitCodeProcess(host_, &exit)) return ExitStatus::Unknown;
        code = static_cast<long long>(exit); // an exception code is unsigned
        return ExitStatus::Known;
    }
    if (!exitAsked_) {
        exitAsked_ = true;
        exitAskedAt_ = GetTickCount();
    }
    return GetTickCount() - exitAskedAt_ < kExitCodeWaitMs ? ExitStatus::Pending
                                                           : ExitStatus::Unknown;
}

DWORD PluginBackend::wakeHandles(HANDLE* out, DWORD room) const {
    DWORD count = session_ ? session_->wakeHandles(out, room) : 0;
    if (exitAsked_ && host_ && count < room) out[count++] = host_;
    return count;
}

std::vector<HostOutputPiece> PluginBackend::takeOutput() {
    if (!output_) return {};
    // Whole lines while the host runs (a multi-byte character is never cut); all of it
    // once it has stopped or ended and wrote what it had.
    std::vector<HostOutputPiece> pieces =
        output_->takePieces(session_ && session_->phase() == Phase::Running);
    for (HostOutputPiece& p : pieces)
        p.text = ansiToUtf8(p.text);
    return pieces;
}

void PluginBackend::terminate() {
    if (session_) session_->stopHost();
    exitAsked_ = false; // the wait for its end starts now
}

void PluginBackend::close() {
    if (session_) {
        session_->finish();
        // The output file lies in the session's directory: closed (and its name gone) before
        // the directory goes. The listening adapter serves session after session in one
        // process: nothing of this one stays open.
        output_.reset();
        session_->removeOutDir();
        session_.reset();
    }
    output_.reset();
    if (host_) CloseHandle(host_);
    host_ = nullptr;
    exitAsked_ = false;
}

} // namespace kvodbg
