// The requests about breakpoints: setBreakpoints (over the table of ../breakpoints.h),
// breakpointLocations, and setExceptionBreakpoints, which has nothing to set: the plug-in's
// launcher stops at every exception of the host.
#include "kvodbg/dap/adapter.h"

using nlohmann::json;

namespace kvodbg {

void DapAdapter::setBreakpoints(const json& r) {
    SetBreakpointsArguments args;
    if (!readOrFail(r, args)) return;
    const std::string& path = args.source.path;
    if (path.empty())
        return fail(r, ErrorId::BadArguments, "setBreakpoints: 'source.path' is required");
    const std::vector<int> files = backend_.filesAt(path);
    std::vector<WantedBreakpoint> wanted;
    for (const SourceBreakpointArgument& b : args.breakpoints)
        wanted.push_back({ourLine(b.line), b.condition, b.hitCondition, b.isLog, b.logMessage});
    static const std::vector<bool> none;
    const std::vector<Breakpoint>& placed = breakpoints_.replace(
        path, files, files.empty() ? none : reported_[files[0]], wanted, clientLine(0));
    const json answerSource = files.empty() ? args.source.raw : source(files[0]);
    json answer = json::array();
    for (const Breakpoint& b : placed)
        answer.push_back(breakpointBody(b, answerSource));
    respond(r, {{"breakpoints", answer}});
}

json DapAdapter::breakpointBody(const Breakpoint& b, const json& source) const {
    json j = {{"id", b.id}, {"verified", b.verified}, {"source", source}};
    j["line"] = clientLine(b.verified ? b.line : b.requestedLine);
    if (!b.message.empty()) j["message"] = b.message;
    return j;
}

void DapAdapter::setExceptionBreakpoints(const json& r) {
    respond(r, json::object());
}

void DapAdapter::breakpointLocations(const json& r) {
    BreakpointLocationsArguments args;
    if (!readOrFail(r, args)) return;
    const int first = ourLine(args.line), last = ourLine(args.endLine);
    json locations = json::array();
    const std::vector<int> files = backend_.filesAt(args.source.path);
    if (!files.empty()) {
        const std::vector<bool>& reported = reported_[files[0]];
        for (int l = first < 0 ? 0 : first; l <= last && static_cast<size_t>(l) < reported.size();
             ++l)
            if (reported[l]) locations.push_back({{"line", clientLine(l)}});
    }
    respond(r, {{"breakpoints", locations}});
}

} // namespace kvodbg
