// The debug adapter's one table of requests (requests.cpp): for each command its
// handler, the states in which it may run, what it is answered in the others, and the
// capabilities it gives. initialize answers the capabilities the table lists, and the
// dispatch refuses a request by the table alone, so a new request is one row.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kvodbg/dap/adapter.h"

namespace kvodbg {

// What a capability needs of the host: a session whose host turns out not to have it takes
// the capability back (a capabilities event).
enum class Needs {
    Nothing,
    Values, // a host that inspects
    Actions // a host that decides the front-end's actions at each line (version 2)
};

struct Capability {
    const char* name;
    nlohmann::json value; // false only where a client would otherwise assume true or ask anyway
    Needs needs = Needs::Nothing;
};

struct RequestEntry {
    using Handler = void (DapAdapter::*)(const nlohmann::json& request);
    const char* command;
    Handler handler;
    StateSet allowed;
    // The answer in a state outside allowed: before launch always NotLaunched; once the
    // script has ended (phase Ended), refusedAfterEnd; otherwise refused.
    ErrorId refused;
    ErrorId refusedAfterEnd;
    std::vector<Capability> capabilities;
};

// The exception filters initialize announces: the host's script errors (a host of version 2
// stops at the failing line; on by default) and the plug-in's native exceptions (always
// stopped at).
constexpr const char* kScriptErrorsFilter = "scriptErrors";
constexpr const char* kNativeFilter = "native";
nlohmann::json exceptionFilters();

// The entry of a command, or null for a command the adapter does not know.
const RequestEntry* findRequest(const std::string& command);
// Why the entry's request is refused in a state outside its allowed set.
ErrorId refusalOf(const RequestEntry& entry, AdapterState state);
// The capabilities of every entry, as initialize answers them.
nlohmann::json capabilities();
// The capabilities that need what the host lacks, each false: what a session whose host does
// not inspect (Needs::Values: everything values need) or does not take actions
// (Needs::Actions) takes back.
nlohmann::json capabilitiesWithout(Needs lacking);

} // namespace kvodbg
