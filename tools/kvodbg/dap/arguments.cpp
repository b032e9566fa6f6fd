/*
 * Turns the JSON arguments of a request into plain records by walking values that carry their own
 * path. Indexing gives a child value, and a typed read of it returns either what was sent or a
 * fallback. Nothing here throws or stops at a wrong value: every value derived from one request
 * shares a single error string, the first problem fills it, and reading goes on with fallbacks. A
 * record is therefore usable only if that string is still empty at the end. Flat records get their
 * readers from macro lists, while those with nested objects or arrays are read by hand further
 * down.
 */
#include "kvodbg/dap/arguments.h"

#include <limits.h>

using nlohmann::json;

namespace kvodbg {

// Keeps pointers into request and to error, so both must outlive this value and all values indexed
// from it. The error must come in empty, since a text already there would keep later ones from
// being noted.
ArgumentValue::ArgumentValue(const json& request, std::string& error)
    : value_(nullptr), error_(&error) {
    if (request.is_object()) {
        const auto it = request.find("arguments");
        if (it != request.end()) value_ = &*it;
    }
    // Missing or null arguments become an empty object, so a request with only optional members
    // reads as all fallbacks. It is static because value_ keeps its address.
    static const json none = json::object();
    if (!given())
        value_ = &none;
    else if (!value_->is_object() && error.empty())
        error = "'arguments' must be an object";
}

ArgumentValue ArgumentValue::operator[](const char* member) const {
    const std::string path = path_.empty() ? std::string(member) : path_ + "." + member;
    const json* found = nullptr;
    // A child of a value not given is itself not given and adds no error, so chains need no checks
    // between the steps. A parent of the wrong type is what gets reported: if source is 5, reading
    // its path notes that 'source' must be an object.
    if (given() && has(value_->is_object(), "object")) {
        const auto it = value_->find(member);
        if (it != value_->end()) found = &*it;
    }
    return ArgumentValue(found, path, error_);
}

ArgumentValue ArgumentValue::operator[](size_t index) const {
    const json* found = nullptr;
    // An index past the end is not an error here; it gives a value that is not given, which
    // require() can then report by its path.
    if (given() && has(value_->is_array(), "array") && index < value_->size())
        found = &(*value_)[index];
    return ArgumentValue(found, path_ + "[" + std::to_string(index) + "]", error_);
}

bool ArgumentValue::has(bool rightKind, const char* kind) const {
    // Only the first error is kept, as later ones may merely follow from it. The result is
    // rightKind either way, so the caller falls back even when nothing new is noted.
    if (!rightKind && error_->empty()) {
        const char* article = kind[0] == 'a' || kind[0] == 'o' || kind[0] == 'i' ? "an" : "a";
        *error_ = "'" + path_ + "' must be " + article + " " + kind;
    }
    return rightKind;
}

// Returns the value itself so that a typed read can follow. After a missing value that read still
// runs and gives its fallback.
const ArgumentValue& ArgumentValue::require() const {
    if (!given() && error_->empty()) *error_ = "'" + path_ + "' is required";
    return *this;
}

void ArgumentValue::refuse(const std::string& why) const {
    if (error_->empty()) *error_ = "'" + path_ + "' " + why;
}

// A missing value or one that is no array counts as 0 elements, so the loops of the readers need
// no check of their own.
size_t ArgumentValue::size() const {
    return given() && has(value_->is_array(), "array") ? value_->size() : 0;
}

std::string ArgumentValue::string(const std::string& fallback) const {
    return given() && has(value_->is_string(), "string") ? value_->get<std::string>() : fallback;
}

int ArgumentValue::integer(int fallback) const {
    if (!given()) return fallback;
    // Unsigned values are tested apart because a huge one would turn negative as long long:
    // 18446744073709551615 would become -1 and pass the range test. A number with a fraction part,
    // even 3.0, is no integer to the JSON library and is refused.
    const bool fits =
        (value_->is_number_integer() && !value_->is_number_unsigned() &&
         value_->get<long long>() >= INT_MIN && value_->get<long long>() <= INT_MAX) ||
        (value_->is_number_unsigned() && value_->get<unsigned long long>() <= INT_MAX);
    return has(fits, "integer of 32 bits") ? static_cast<int>(value_->get<long long>()) : fallback;
}

bool ArgumentValue::boolean(bool fallback) const {
    return given() && has(value_->is_boolean(), "boolean") ? value_->get<bool>() : fallback;
}

// ---- The requests' records ------------------------------------------------------------------

namespace {

// Hands back the reference it was given. In the macro below that is a temporary, which lives until
// the end of the full expression, long enough for the read that follows.
const ArgumentValue& need(const ArgumentValue& v, bool required) {
    return required ? v.require() : v;
}

} // namespace

#define KVODBG_ARGUMENT_READ_Integer integer
#define KVODBG_ARGUMENT_READ_String string
#define KVODBG_ARGUMENT_READ_Boolean boolean
#define KVODBG_ARGUMENT_Required true
#define KVODBG_ARGUMENT_Optional false
// X(threadId, Integer, Required, 0) becomes out.threadId = need(v["threadId"], true).integer(0).
// The parameter is need_ with an underscore because one called need would also replace the call of
// the function need.
#define KVODBG_READ_MEMBER(member, kind, need_, fallback)                                          \
    out.member = need(v[#member], KVODBG_ARGUMENT_##need_).KVODBG_ARGUMENT_READ_##kind(fallback);
#define KVODBG_ARGUMENT_READER(Record, LIST)                                                       \
    void read(const ArgumentValue& v, Record& out) {                                               \
        LIST(KVODBG_READ_MEMBER)                                                                   \
    }

// The lists are the ones that declare the records' fields, so a member added to a list gets its
// field and its reading together. Members are read in list order, which decides the error reported
// when several are wrong.
KVODBG_ARGUMENT_READER(InitializeArguments, KVODBG_INITIALIZE_ARGUMENTS)
KVODBG_ARGUMENT_READER(ThreadArguments, KVODBG_THREAD_ARGUMENTS)
KVODBG_ARGUMENT_READER(StackTraceArguments, KVODBG_STACK_TRACE_ARGUMENTS)
KVODBG_ARGUMENT_READER(ScopesArguments, KVODBG_SCOPES_ARGUMENTS)
KVODBG_ARGUMENT_READER(VariablesArguments, KVODBG_VARIABLES_ARGUMENTS)
KVODBG_ARGUMENT_READER(SetVariableArguments, KVODBG_SET_VARIABLE_ARGUMENTS)
KVODBG_ARGUMENT_READER(EvaluateArguments, KVODBG_EVALUATE_ARGUMENTS)
KVODBG_ARGUMENT_READER(DataBreakpointInfoArguments, KVODBG_DATA_BREAKPOINT_INFO_ARGUMENTS)

namespace {

void read(const ArgumentValue& v, SourceArgument& out) {
    // The source must be there but its path need not be: without one, path stays empty and raw
    // still holds the whole object.
    v.require();
    out.path = v["path"].string();
    out.raw = v.raw();
}

} // namespace

void read(const ArgumentValue& v, SetBreakpointsArguments& out) {
    read(v["source"], out.source);
    const ArgumentValue list = v["breakpoints"];
    // A given "breakpoints" wins even when it is empty: [] means no breakpoints, and "lines" is
    // not looked at. Null counts as not given and leads to "lines".
    if (list.given()) {
        for (size_t i = 0; i < list.size(); ++i) {
            const ArgumentValue b = list[i];
            SourceBreakpointArgument one;
            one.line = b["line"].require().integer();
            one.condition = b["condition"].string();
            one.hitCondition = b["hitCondition"].string();
            // Being a logpoint depends on the member's presence, not its text, so an empty
            // logMessage still makes one.
            one.isLog = b["logMessage"].given();
            one.logMessage = b["logMessage"].string();
            out.breakpoints.push_back(one);
        }
        return;
    }
    const ArgumentValue lines = v["lines"];
    for (size_t i = 0; i < lines.size(); ++i) {
        SourceBreakpointArgument one;
        one.line = lines[i].require().integer();
        out.breakpoints.push_back(one);
    }
}

void read(const ArgumentValue& v, SetDataBreakpointsArguments& out) {
    // Required, unlike the lists of the other readers: an empty array is how a client removes its
    // watches, and a missing one is an error.
    const ArgumentValue list = v["breakpoints"].require();
    for (size_t i = 0; i < list.size(); ++i) {
        const ArgumentValue b = list[i];
        DataBreakpointArgument one;
        one.dataId = b["dataId"].require().string();
        one.accessType = b["accessType"].string();
        out.breakpoints.push_back(one);
    }
}

void read(const ArgumentValue& v, SetExceptionBreakpointsArguments& out) {
    // Both lists go into the same vector, "filters" first, and an id named in both appears twice.
    const ArgumentValue filters = v["filters"];
    for (size_t i = 0; i < filters.size(); ++i)
        out.filters.push_back(filters[i].require().string());
    const ArgumentValue options = v["filterOptions"];
    for (size_t i = 0; i < options.size(); ++i)
        out.filters.push_back(options[i]["filterId"].require().string());
}

void read(const ArgumentValue& v, BreakpointLocationsArguments& out) {
    read(v["source"], out.source);
    out.line = v["line"].require().integer();
    out.endLine = v["endLine"].integer(out.line);
}

} // namespace kvodbg
