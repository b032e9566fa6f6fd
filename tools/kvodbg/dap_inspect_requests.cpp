// What a client asks to show: threads, stackTrace, scopes, variables, loadedSources,
// exceptionInfo and evaluate. The plug-in's channel carries positions only, so a stop shows
// one frame (the current line) and no values.
#include "kvodbg/dap_adapter.h"

#include "common/text.h"
#include "kvodbg/file_names.h"

using nlohmann::json;

namespace kvodbg {
namespace {

// The thread id that clients are told; the stopped events of the run requests carry the same
// number, and the two must stay equal.
const int kThread = 1;

// The frames from startFrame on, at most levels of them (0: all), as stackTrace slices.
json slice(const std::vector<json>& frames, int startFrame, int levels) {
    json out = json::array();
    // A negative start counts as 0. With one frame, a startFrame of 1 is already past the end and
    // gives an empty array.
    const size_t start = startFrame < 0 ? 0 : static_cast<size_t>(startFrame);
    for (size_t i = start; i < frames.size(); ++i) {
        if (levels > 0 && out.size() >= static_cast<size_t>(levels)) break;
        out.push_back(frames[i]);
    }
    return out;
}

} // namespace

std::string DapAdapter::lineText(int file, int line) const {
    // The file index has to pass before lines_[file] is measured. A place outside the script gives
    // an empty text, which stackTrace replaces with a name of its own.
    if (file < 0 || static_cast<size_t>(file) >= lines_.size() || line < 0 ||
        static_cast<size_t>(line) >= lines_[file].size())
        return std::string();
    std::string text = kvotools::trimmedLine(lines_[file][line]);
    // Blanks at the end go too, so a line of nothing but blanks comes out empty.
    while (!text.empty() && kvotools::isBlank(text.back()))
        text.pop_back();
    return text;
}

void DapAdapter::threads(const json& r) {
    respond(r, {{"threads", json::array({{{"id", kThread}, {"name", "script"}}})}});
}

void DapAdapter::stackTrace(const json& r) {
    StackTraceArguments args;
    if (!readOrFail(r, args)) return;
    std::string name = lineText(file_, line_);
    // A blank or unknown line still needs a name to show, so the frame is called by its number as
    // the client counts.
    if (name.empty()) name = "line " + std::to_string(clientLine(line_));
    const std::vector<json> frames = {{{"id", 1},
                                       {"name", name},
                                       {"source", source(file_)},
                                       {"line", clientLine(line_)},
                                       {"column", 1}}};
    // totalFrames is the count before slicing, so a client that asks for a later part still learns
    // how many frames there are.
    respond(r, {{"stackFrames", slice(frames, args.startFrame, args.levels)},
                {"totalFrames", frames.size()}});
}

void DapAdapter::scopes(const json& r) {
    ScopesArguments args;
    if (!readOrFail(r, args)) return;
    respond(r, {{"scopes", json::array()}}); // the plug-in cannot read variables
}

void DapAdapter::variables(const json& r) {
    VariablesArguments args;
    if (!readOrFail(r, args)) return;
    // scopes gives out no reference to ask about, so a well-formed request gets an empty list
    // rather than an error.
    respond(r, {{"variables", json::array()}});
}

void DapAdapter::loadedSources(const json& r) {
    json sources = json::array();
    std::vector<std::string> seen; // a file included twice is one source
    for (size_t i = 0; i < files_.size(); ++i) {
        // Files are compared by pathKey, not by the path as written. For files a, b, a the answer
        // holds a and b, each described by its first index.
        const std::string key = pathKey(files_[i].path);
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
    if (!readOrFail(r, args)) return;
    std::string name, address;
    // Both texts are filled by the backend; when it has none recorded the request fails instead of
    // showing empty fields.
    if (!backend_.exceptionInfo(name, address))
        return fail(r, ErrorId::NoException, "no exception is recorded");
    const std::string code = exceptionCodeOf(name);
    // When no code is found in the name, the whole name serves as the id.
    respond(r, {{"exceptionId", code.empty() ? name : code},
                {"description", name + " at " + address},
                {"breakMode", "unhandled"}});
}

void DapAdapter::evaluate(const json& r) {
    EvaluateArguments args;
    // Arguments that cannot be read are answered by readOrFail; those that can be read get the
    // refusal below, so the request has exactly one answer either way.
    if (!readOrFail(r, args)) return;
    fail(r, ErrorId::CannotEvaluate);
}

} // namespace kvodbg
