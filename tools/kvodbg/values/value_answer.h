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

// A value in the host's language: its type in the host's words ("int", "double", "str"),
// for an array its dimensions ("10", "3,4"; empty for a single value) and the value's text
// (empty for an array). A host of version 1 tells no dimensions.
struct InspectValue {
    std::string type;
    std::string value;
    std::string dims = std::string();
    bool isArray() const { return !dims.empty(); }
};

struct HostVariable {
    std::string name;
    std::string type;
    std::string value;
    std::string dims = std::string();
};

// One element of an array, from an ELEMENTS answer: its index as the language writes it
// between the parentheses ("3", "1,2"), its type and value.
struct ArrayElement {
    std::string index;
    std::string type;
    std::string value;
};

// What the host says it stopped for (KVO_INSPECT_STOP_REASON).
struct WatchChange {
    std::string expression, before, after;
};
struct StopReason {
    std::string kind = "none";        // none, breakpoint, condition, watch, script-error, exception
    std::vector<int> ids;             // the actions that stopped here
    std::string message;              // condition, script-error, exception: the host's words
    std::vector<WatchChange> changes; // watch: one per action, in the ids' order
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

// The typed results of an answer that readAnswer accepted for a request of that kind, in
// the version it was asked in (a value of version 2 is type, dims, value; of version 1 type
// and value). A status other than KVO_INSPECT_OK becomes its outcome; fields that do not
// make the kind's records are BadAnswer; a cut list keeps its whole records, a cut value
// what came of it. (The variables' answer is taken by value: its 10,000 names move into the
// records.)
InspectResult<std::vector<HostVariable>> readVariables(kvotools::InspectAnswer answer,
                                                       uint32_t version = KVO_INSPECT_VERSION);
InspectResult<std::vector<LoopCounter>> readLoops(const kvotools::InspectAnswer& answer);
InspectResult<std::vector<GosubLevel>> readGosubStack(const kvotools::InspectAnswer& answer);
// For KVO_INSPECT_EVALUATE and KVO_INSPECT_ASSIGN.
InspectResult<InspectValue> readValue(const kvotools::InspectAnswer& answer, uint32_t kind,
                                      uint32_t version = KVO_INSPECT_VERSION);
// Version 2.
InspectResult<std::vector<ArrayElement>> readElements(kvotools::InspectAnswer answer);
InspectResult<StopReason> readStopReason(const kvotools::InspectAnswer& answer);
// OK: the expression parses (the value is true); FAILED is HostError with the host's words.
InspectResult<bool> readCheck(const kvotools::InspectAnswer& answer);
// The number of elements dims stands for ("3,4": 12); 0 when it is not a list of positive
// decimal sizes or the product does not fit 32 bits.
uint32_t elementCount(const std::string& dims);

} // namespace kvodbg
