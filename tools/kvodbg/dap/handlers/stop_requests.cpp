// What a client asks to show of the stopped script's place: threads, stackTrace,
// loadedSources and exceptionInfo. The plug-in's channel carries positions only; a host that
// inspects tells its gosub levels, and then the stack has a frame for each: the top one at
// the current line, each caller's at its gosub line, named by the label its level entered
// (the main level "main", as kvodbg's backtrace names it). For any other host, or a stop
// where the host cannot answer (an exception it does not hold), the stack is the one frame
// of the current line, named by its text.
#include "kvodbg/dap/adapter.h"

#include "common/text.h"
#include "kvodbg/session/file_names.h"
#include "kvodbg/values/stack_frames.h"

using nlohmann::json;

namespace kvodbg {
namespace {

const int kThread = 1;

// The frames from startFrame on, at most levels of them (0: all), as stackTrace slices.
json slice(const std::vector<json>& frames, int startFrame, int levels) {
    json out = json::array();
    const size_t start = startFrame < 0 ? 0 : static_cast<size_t>(startFrame);
    for (size_t i = start; i < frames.size(); ++i) {
        if (levels > 0 && out.size() >= static_cast<size_t>(levels)) break;
        out.push_back(frames[i]);
    }
    return out;
}

} // namespace

std::string DapAdapter::lineText(int file, int line) const {
    if (file < 0 || static_cast<size_t>(file) >= lines_.size() || line < 0 ||
        static_cast<size_t>(line) >= lines_[file].size())
        return std::string();
    std::string text = kvotools::trimmedLine(lines_[file][line]);
    while (!text.empty() && kvotools::isBlank(text.back()))
        text.pop_back();
    return text;
}

void DapAdapter::threads(const json& r) {
    respond(r, {{"threads", json::array({{{"id", kThread}, {"name", "script"}}})}});
}

std::vector<StackFrame> DapAdapter::framesOfStop(bool* levelsTold) {
    if (levelsTold) *levelsTold = false;
    // A fault the host holds at its line is a stop whose levels it tells too.
    if (phaseOf(state_) != Phase::Paused && !fault_.held) return {{std::string(), file_, line_}};
    const InspectResult<std::vector<GosubLevel>>& stack = values_.gosubStack();
    if (levelsTold) *levelsTold = stack.ok();
    std::vector<StackFrame> frames = stackFrames(stack, file_, line_);
    toldValues();
    return frames;
}

bool DapAdapter::knownFrame(const json& r, int frameId) {
    if (frameId >= 1 && static_cast<size_t>(frameId) <= framesOfStop().size()) return true;
    fail(r, ErrorId::BadArguments,
         r["command"].get<std::string>() + ": 'frameId' " + std::to_string(frameId) +
             " names no frame of this stop");
    return false;
}

bool DapAdapter::knownThread(const json& r, int threadId) {
    if (threadId == kThread) return true;
    fail(r, ErrorId::BadArguments,
         r["command"].get<std::string>() + ": 'threadId' " + std::to_string(threadId) +
             " names no thread: the script's one thread is " + std::to_string(kThread));
    return false;
}

void DapAdapter::stackTrace(const json& r) {
    StackTraceArguments args;
    if (!readOrFail(r, args) || !knownThread(r, args.threadId)) return;
    bool levels = false; // the host told its levels: the last frame is the main level
    const std::vector<StackFrame> places = framesOfStop(&levels);
    std::vector<json> frames;
    for (size_t i = 0; i < places.size(); ++i) {
        const StackFrame& p = places[i];
        std::string name = !p.label.empty() ? p.label
                           : levels         ? std::string("main")
                                            : lineText(p.file, p.line);
        if (name.empty()) name = p.line >= 0 ? "line " + std::to_string(clientLine(p.line)) : "?";
        json frame = {{"id", static_cast<int>(i) + 1},
                      {"name", name},
                      {"line", p.line >= 0 ? clientLine(p.line) : 0},
                      {"column", p.line >= 0 ? 1 : 0}};
        if (p.file >= 0 && static_cast<size_t>(p.file) < files_.size())
            frame["source"] = source(p.file);
        if (p.missing) frame["presentationHint"] = "label"; // no frame: what a cut left out
        frames.push_back(frame);
    }
    respond(r, {{"stackFrames", slice(frames, args.startFrame, args.levels)},
                {"totalFrames", frames.size()}});
}

void DapAdapter::loadedSources(const json& r) {
    json sources = json::array();
    std::vector<std::string> seen; // a file included twice is one source
    for (size_t i = 0; i < files_.size(); ++i) {
        const std::string key = pathKey(files_[i].path, kvotools::kUtf8CodePage);
        bool dup = false;
        for (const std::string& s : seen)
            dup = dup || s == key;
        if (dup) continue;
        seen.push_back(key);
        sources.push_back(source(static_cast<int>(i)));
    }
    respond(r, {{"sources", sources}});
}

void DapAdapter::exceptionInfo(const json& r) {
    ThreadArguments args;
    if (!readOrFail(r, args) || !knownThread(r, args.threadId)) return;
    if (fault_.script) {
        // The host's own words, and the line that failed.
        std::string where;
        if (file_ >= 0 && static_cast<size_t>(file_) < files_.size()) {
            const std::string text = lineText(file_, line_);
            where = files_[file_].name + ":" + std::to_string(clientLine(line_)) +
                    (text.empty() ? "" : ": " + text);
        }
        json details = {{"message", fault_.message}, {"typeName", "script error"}};
        if (!where.empty()) details["stackTrace"] = "at " + where;
        return respond(r,
                       {{"exceptionId", "script error"},
                        {"description", fault_.message + (where.empty() ? "" : " (" + where + ")")},
                        {"breakMode", "always"},
                        {"details", details}});
    }
    std::string name, address;
    if (!backend_.exceptionInfo(name, address))
        return fail(r, ErrorId::NoException, "no exception is recorded");
    const std::string code = exceptionCodeOf(name);
    respond(r, {{"exceptionId", code.empty() ? name : code},
                {"description", name + " at " + address},
                {"breakMode", "unhandled"}});
}

} // namespace kvodbg
