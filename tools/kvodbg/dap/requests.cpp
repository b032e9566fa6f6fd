/*
 * One static table drives everything here: the lookup by command, the error for a request made in
 * the wrong state, and the capabilities announced or taken back. A command is turned into its row
 * by findRequest; the row's allowed set says whether the request may run, and refusalOf picks the
 * error when it may not. The two capability functions walk the same rows, so a capability is added
 * or removed together with the request that provides it.
 */
#include "kvodbg/dap/requests.h"

namespace kvodbg {

using S = AdapterState;
using E = ErrorId;
using A = DapAdapter;
// Short forms for a capability's third member; one that leaves it out gets Needs::Nothing and is
// not taken back by capabilitiesWithout.
constexpr Needs V = Needs::Values;
constexpr Needs X = Needs::Actions;

// Built on the first call and kept until the program ends, so pointers to its rows stay valid.
// exceptionFilters runs while the table is being built, so it must not call requests() itself, nor
// any function below that walks the table.
const std::vector<RequestEntry>& DapAdapter::requests() {
    using namespace states;
    // One row a request: command, handler, where it may run, its refusal elsewhere and once
    // the script has ended (before launch it is always NotLaunched), the capabilities it gives.
    // clang-format off
    static const std::vector<RequestEntry> table = {
        // The session.
        {"initialize",              &A::initialize,              kConnected,   E::Ended,           E::Ended,          {}},
        {"launch",                  &A::launch,                  {S::New},     E::AlreadyLaunched, E::AlreadyLaunched, {}},
        {"attach",                  &A::attach,                  kConnected,   E::Ended,           E::Ended,          {}},
        {"configurationDone",       &A::configurationDone,       {S::Configuring}, E::AlreadyStarted, E::Ended,       {{"supportsConfigurationDoneRequest", true}}},
        {"terminate",               &A::terminate,               kLive,        E::Ended,           E::Ended,          {{"supportsTerminateRequest", true}}},
        {"disconnect",              &A::disconnect,              kConnected,   E::Ended,           E::Ended,          {}},
        // Breakpoints: at any time once launched, also while the script runs. A condition is
        // evaluated by the host at each hit.
        {"setBreakpoints",          &A::setBreakpoints,          kLaunched,    E::NotLaunched,     E::Ended,          {{"supportsHitConditionalBreakpoints", true}, {"supportsLogPoints", true}, {"supportsConditionalBreakpoints", true, V}}},
        {"setExceptionBreakpoints", &A::setExceptionBreakpoints, kConnected,   E::Ended,           E::Ended,          {{"exceptionBreakpointFilters", exceptionFilters()}}},
        // Watches: decided by the host (version 2) at each line.
        {"dataBreakpointInfo",      &A::dataBreakpointInfo,      kStopped,     E::NotStopped,      E::NotStopped,     {{"supportsDataBreakpoints", true, X}}},
        {"setDataBreakpoints",      &A::setDataBreakpoints,      kLaunched,    E::NotLaunched,     E::Ended,          {}},
        {"breakpointLocations",     &A::breakpointLocations,     kLaunched,    E::NotLaunched,     E::Ended,          {{"supportsBreakpointLocationsRequest", true}}},
        // Run control.
        {"continue",                &A::continueRequest,         kStopped,     E::NotStopped,      E::NotStopped,     {}},
        {"next",                    &A::next,                    kStopped,     E::NotStopped,      E::NotStopped,     {}},
        {"stepIn",                  &A::stepIn,                  kStopped,     E::NotStopped,      E::NotStopped,     {}},
        {"stepOut",                 &A::stepOut,                 kStopped,     E::NotStopped,      E::NotStopped,     {}},
        {"pause",                   &A::pause,                   kRunning,     E::NotRunning,      E::Ended,          {}},
        // What the stopped script shows.
        {"threads",                 &A::threads,                 kConnected,   E::Ended,           E::Ended,          {}},
        {"stackTrace",              &A::stackTrace,              kStopped,     E::NotStopped,      E::NotStopped,     {}},
        {"scopes",                  &A::scopes,                  kStopped,     E::NotStopped,      E::NotStopped,     {}},
        {"variables",               &A::variables,               kStopped,     E::NotStopped,      E::NotStopped,     {}},
        {"setVariable",             &A::setVariable,             kStopped,     E::NotStopped,      E::NotStopped,     {{"supportsSetVariable", true, V}}},
        {"loadedSources",           &A::loadedSources,           kLaunched,    E::NotLaunched,     E::Ended,          {{"supportsLoadedSourcesRequest", true}}},
        {"exceptionInfo",           &A::exceptionInfo,           kFaultedStop, E::NoException,     E::NoException,    {{"supportsExceptionInfoRequest", true}}},
        // Values are read only while the host is held at a line.
        {"evaluate",                &A::evaluate,                kStopped,     E::NotStopped,      E::NotStopped,     {{"supportsEvaluateForHovers", true, V}}},
    };
    // clang-format on
    return table;
}

// Compares whole names, case included; if a command were listed twice, its first row would answer.
const RequestEntry* findRequest(const std::string& command) {
    for (const RequestEntry& e : DapAdapter::requests())
        if (command == e.command) return &e;
    return nullptr;
}

// Expects a state outside entry.allowed and does not check that itself. For pause, Paused gives
// NotRunning, while Ending, being of phase Ended, gives ErrorId::Ended.
ErrorId refusalOf(const RequestEntry& entry, AdapterState state) {
    // Tested first because the phase of New is NotStarted: without this line a continue before
    // launch would be answered NotStopped.
    if (state == S::New) return E::NotLaunched;
    return phaseOf(state) == Phase::Ended ? entry.refusedAfterEnd : entry.refused;
}

// Lists the capabilities that depend on the host too, since nothing here asks what the host can
// do; capabilitiesWithout makes the object that withdraws them. Members are keyed by name, so if
// two rows gave the same capability, the later value would win.
nlohmann::json capabilities() {
    nlohmann::json caps = nlohmann::json::object();
    for (const RequestEntry& e : DapAdapter::requests())
        for (const Capability& c : e.capabilities)
            caps[c.name] = c.value;
    return caps;
}

// A host that lacks Values is taken to lack Actions as well, but not the reverse. Needs::Values
// turns off supportsConditionalBreakpoints, supportsDataBreakpoints, supportsSetVariable and
// supportsEvaluateForHovers; Needs::Actions turns off supportsDataBreakpoints alone.
nlohmann::json capabilitiesWithout(Needs lacking) {
    nlohmann::json caps = nlohmann::json::object();
    for (const RequestEntry& e : DapAdapter::requests())
        for (const Capability& c : e.capabilities)
            if (c.needs == Needs::Actions || (c.needs == Needs::Values && lacking == Needs::Values))
                caps[c.name] = false;
    return caps;
}

nlohmann::json exceptionFilters() {
    // A braced list of pairs that each begin with a string becomes a JSON object, so each filter
    // is an object and json::array holds them in this order.
    return nlohmann::json::array(
        {{{"filter", kScriptErrorsFilter},
          {"label", "Script errors"},
          {"description", "Stop at the line where the script fails, with the host's message, "
                          "before the host ends of it (a host of version 2 of the values "
                          "convention)"},
          {"default", true}},
         {{"filter", kNativeFilter},
          {"label", "Native exceptions"},
          {"description", "The exceptions of the host's process that the plug-in reports: "
                          "always stopped at"},
          {"default", true}}});
}

} // namespace kvodbg
