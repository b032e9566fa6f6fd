// What a front-end learns by asking the host about the paused script
// (include/kvodebug_values.h): the typed results that the command line and the debug adapter
// show, and the outcome of every request, each failure in words a user can read.
// Platform-free: win32/host_value_client.h finds the host and carries the requests; this reads
// what comes back.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "common/value_request_format.h"

namespace kvodbg {

enum class InspectOutcome {
    Ok,
    HostError,      // the host's language refused the expression or the name: message is its text
    NoHost,         // no host that inspects: message says why
    NotPaused,      // the script is not paused (running, or stopped at an exception): not asked
    NoAnswer,       // the host did not answer within the bound
    HostEnded,      // the host's process, or its script, ended before the answer came
    UnknownRequest, // the host does not know this request
    Cut,            // the answer was longer than the buffer: value holds the part that came
    BadRequest,     // the request could not be made (too long) or the host refused its form
    BadAnswer       // what came back is not an answer to the request
};

// The outcome's name for logs and tests ("ok", "no host", "not paused", ...).
const char* outcomeName(InspectOutcome outcome);

template <class T> struct InspectResult {
    InspectOutcome outcome = InspectOutcome::NoHost;
    std::string message; // empty when Ok; otherwise what to tell the user
    T value{};           // when Ok, and the part that came when Cut
    bool ok() const { return outcome == InspectOutcome::Ok; }
};

template <class T> InspectResult<T> inspectFailure(InspectOutcome outcome, std::string message) {
    InspectResult<T> r;
    r.outcome = outcome;
    r.message = std::move(message);
    return r;
}

// A value in the host's language: its type in the host's words ("int", "str") and its text.
struct InspectValue {
    std::string type;
    std::string value;
};

struct HostVariable {
    std::string name;
    std::string type;
    std::string value;
};

// One open repeat loop, outermost first.
struct LoopCounter {
    int32_t counter = 0; // its cnt
    int32_t limit = -1;  // -1: no end
    int file = -1;       // the repeat's position as the host reported it (-1 -1: unknown);
    int line = -1;       // a line index, which the session's line map turns into a line
};

// One gosub level, innermost first: the label it entered and where its gosub stands.
struct GosubLevel {
    std::string label; // as the host writes it ("*add")
    int file = -1;     // the gosub's position as the host reported it (-1 -1: unknown);
    int line = -1;     // a line index, which the session's line map turns into a line
};

// The typed results of an answer that readAnswer accepted for a request of that kind. A
// status other than KVO_INSPECT_OK becomes its outcome; fields that do not make the kind's
// records are BadAnswer; a cut list keeps its whole records, a cut value what came of it.
// (The variables' answer is taken by value: its 10,000 names move into the records.)
InspectResult<std::vector<HostVariable>> readVariables(kvotools::InspectAnswer answer);
InspectResult<std::vector<LoopCounter>> readLoops(const kvotools::InspectAnswer& answer);
InspectResult<std::vector<GosubLevel>> readGosubStack(const kvotools::InspectAnswer& answer);
// For KVO_INSPECT_EVALUATE and KVO_INSPECT_ASSIGN.
InspectResult<InspectValue> readValue(const kvotools::InspectAnswer& answer, uint32_t kind);

} // namespace kvodbg
