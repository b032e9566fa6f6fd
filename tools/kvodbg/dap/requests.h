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

struct Capability {
    const char* name;
    bool value; // false only where a client would otherwise assume true or ask anyway
    // Only a host that inspects makes it true: a session whose host turns out not to
    // inspect takes it back (a capabilities event).
    bool needsValues = false;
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

// The entry of a command, or null for a command the adapter does not know.
const RequestEntry* findRequest(const std::string& command);
// Why the entry's request is refused in a state outside its allowed set.
ErrorId refusalOf(const RequestEntry& entry, AdapterState state);
// The capabilities of every entry, as initialize answers them.
nlohmann::json capabilities();
// The capabilities that need a host that inspects, each false: what a session whose host
// does not inspect takes back.
nlohmann::json capabilitiesWithoutValues();

} // namespace kvodbg
