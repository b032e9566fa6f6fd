// The requests about breakpoints: setBreakpoints (over the table of ../breakpoints.h),
// breakpointLocations, setExceptionBreakpoints (the "Script errors" filter; the plug-in's
// launcher stops at every native exception of the host whatever the filters say),
// dataBreakpointInfo and setDataBreakpoints (watches, which a host of version 2 decides),
// and what the host is handed to decide at each line: the actions block, rewritten on every
// change, so that a change while the script runs is in force at its next line.
#include "kvodbg/dap/adapter.h"
#include "kvodbg/dap/requests.h"

#include "common/text.h"

using nlohmann::json;

namespace kvodbg {

void DapAdapter::setBreakpoints(const json& r) {
    SetBreakpointsArguments args;
    if (!readOrFail(r, args)) return;
    const std::string& path = args.source.path;
    if (path.empty())
        return fail(r, ErrorId::BadArguments, "setBreakpoints: 'source.path' is required");
    placeActions(); // so that the new ones are made where their host decides them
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
    sendActions();
    respond(r, {{"breakpoints", answer}});
}

json DapAdapter::breakpointBody(const Breakpoint& b, const json& source) const {
    json j = {{"id", b.id}, {"verified", b.verified}, {"source", source}};
    j["line"] = clientLine(b.verified ? b.line : b.requestedLine);
    if (!b.message.empty()) j["message"] = b.message;
    return j;
}

void DapAdapter::setExceptionBreakpoints(const json& r) {
    SetExceptionBreakpointsArguments args;
    if (!readOrFail(r, args)) return;
    scriptErrors_ = false;
    json answer = json::array();
    for (const std::string& filter : args.filters) {
        scriptErrors_ = scriptErrors_ || filter == kScriptErrorsFilter;
        json one = {{"verified", filter == kScriptErrorsFilter || filter == kNativeFilter}};
        if (!one["verified"].get<bool>()) one["message"] = "no exception filter '" + filter + "'";
        answer.push_back(one);
    }
    sendActions();
    respond(r, {{"breakpoints", answer}});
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

// ---- Watches --------------------------------------------------------------------------------

std::string DapAdapter::whyNoWatches() const {
    if (values_.support() == HostSupport::DoesNot) return values_.why();
    return "a watch is decided by the host at each line, and this host speaks version " +
           std::to_string(values_.version()) +
           " of the values convention, in which it decides none (version 2 does)";
}

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return kvotools::lowerAscii(a) == kvotools::lowerAscii(b);
}

std::string trimmed(const std::string& s) {
    std::string t = kvotools::trimmedLine(s);
    while (!t.empty() && kvotools::isBlank(t.back()))
        t.pop_back();
    return t;
}

} // namespace

void DapAdapter::dataBreakpointInfo(const json& r) {
    DataBreakpointInfoArguments args;
    if (!readOrFail(r, args)) return;
    const auto refuse = [&](const std::string& why) {
        respond(r, {{"dataId", nullptr}, {"description", why}});
    };
    if (!values_.takesActions()) return refuse(whyNoWatches());
    std::string expression;
    const int reference = args.variablesReference;
    if (reference >= kArrayReferences &&
        static_cast<size_t>(reference - kArrayReferences) < arrays_.size()) {
        expression = args.name; // an element, named as the language writes it: "a(3)"
    } else if (reference == kGlobalsReference || reference == 0) {
        // A variable of Globals, or a watch expression that names one (or one element).
        const std::string wanted = trimmed(args.name);
        const size_t open = wanted.find('(');
        const std::string name = open == std::string::npos ? wanted : wanted.substr(0, open);
        const auto& globals = values_.globals();
        toldValues();
        const HostVariable* found = nullptr;
        for (const HostVariable& v : globals.value)
            if (sameName(v.name, name)) found = &v;
        if (!found && isLoopRow(args.name))
            return refuse("a repeat's cnt counts its passes: there is no change to watch");
        if (!found) return refuse("'" + args.name + "' names no variable of the script");
        const bool element = open != std::string::npos && wanted.back() == ')';
        if (!found->dims.empty() && !element)
            return refuse(found->name + " is an array: watch one of its elements");
        if (found->dims.empty() && open != std::string::npos)
            return refuse("'" + args.name + "' is not a variable of the script");
        expression = wanted;
    } else {
        return refuse("the reference " + std::to_string(reference) + " holds no variable");
    }
    respond(r, {{"dataId", expression},
                {"description", expression},
                {"accessTypes", json::array({"write"})},
                {"canPersist", false}});
}

void DapAdapter::setDataBreakpoints(const json& r) {
    SetDataBreakpointsArguments args;
    if (!readOrFail(r, args)) return;
    std::vector<BreakpointTable::WantedWatch> wanted;
    for (const DataBreakpointArgument& b : args.breakpoints)
        wanted.push_back({b.dataId, b.accessType});
    // Before the host is known it is taken to decide them, as breakpoints' actions are.
    const bool refused = values_.support() != HostSupport::Unknown && !values_.takesActions();
    json answer = json::array();
    for (const DataBreakpoint& d :
         breakpoints_.replaceWatches(wanted, refused ? whyNoWatches() : std::string())) {
        json one = {{"id", d.id}, {"verified", d.verified}};
        if (!d.message.empty()) one["message"] = d.message;
        answer.push_back(one);
    }
    sendActions();
    respond(r, {{"breakpoints", answer}});
}

// ---- The actions --------------------------------------------------------------------------

void DapAdapter::sendActions() {
    if (state_ == AdapterState::New) return; // no block before the launch
    // The host writes its logpoints' lines to its output, which comes through the adapter.
    const uint32_t flags =
        KVO_ACTIONS_LOG_TO_OUTPUT | (scriptErrors_ ? KVO_ACTIONS_SCRIPT_ERRORS : 0u);
    const std::vector<kvotools::Action> actions = breakpoints_.actions();
    std::string error;
    if (!backend_.setActions(flags, actions, error) && !actions.empty())
        output("console", "the host is not given the breakpoints it decides: " + error + "\n");
}

bool DapAdapter::placeActions() {
    using D = BreakpointTable::Decider;
    D decider = D::Host; // before the start: the first line tells (configurationDone)
    if (values_.support() == HostSupport::Inspects) {
        decider = values_.takesActions() ? D::Host : D::Adapter;
    } else if (values_.support() == HostSupport::DoesNot) {
        decider = D::Adapter;
    } else if (phaseOf(state_) != Phase::NotStarted) {
        // Running before its first pause: its window tells, once it has one; until then the
        // adapter decides, and the next pause looks again.
        const InspectResult<uint32_t> probe = backend_.probeInspection();
        decider = probe.ok() && probe.value >= 2 ? D::Host : D::Adapter;
    }
    const bool moved = decider != breakpoints_.decider();
    for (const Breakpoint& b : breakpoints_.decideIn(decider))
        event("breakpoint",
              {{"reason", "changed"}, {"breakpoint", breakpointBody(b, source(b.files[0]))}});
    // Watches that the host turns out not to decide.
    std::vector<DataBreakpoint> refused;
    if (values_.support() != HostSupport::Unknown && !values_.takesActions())
        refused = breakpoints_.refuseWatches(whyNoWatches());
    for (const DataBreakpoint& d : refused)
        event("breakpoint",
              {{"reason", "changed"},
               {"breakpoint", {{"id", d.id}, {"verified", false}, {"message", d.message}}}});
    return moved || !refused.empty();
}

} // namespace kvodbg
