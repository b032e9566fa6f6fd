// Typed readers of the requests' arguments: each request that takes arguments has its
// record here and a reader that fills it (the launch request's list is in
// launch_arguments.h, read the same way). A member of the wrong type, or a required one
// that is missing, is an error that names where it stands: "'breakpoints[2].line' must be
// an integer". Members a request does not know are ignored, as the protocol wants.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kvodbg {

// One value of a request's arguments, at its path. Reads give a fallback and note the
// first error (shared by every value read from the same arguments) when a value is given
// with the wrong type; require() notes one when it is missing.
class ArgumentValue {
  public:
    // The arguments of a request: its "arguments" member, which must be an object if given.
    ArgumentValue(const nlohmann::json& request, std::string& error);

    ArgumentValue operator[](const char* member) const;
    ArgumentValue operator[](size_t index) const;

    // Given, and not null (the protocol's way of leaving a member out, for some clients).
    bool given() const { return value_ && !value_->is_null(); }
    const ArgumentValue& require() const;
    // Notes an error of this value that its type does not tell: "'program' " + why.
    void refuse(const std::string& why) const;
    // The elements of an array (0 when not given).
    size_t size() const;
    std::string string(const std::string& fallback = std::string()) const;
    // An integer that fits in 32 bits.
    int integer(int fallback = 0) const;
    bool boolean(bool fallback = false) const;
    // The value as it came (null when not given): for what is passed back as it is.
    nlohmann::json raw() const { return given() ? *value_ : nlohmann::json(); }

  private:
    ArgumentValue(const nlohmann::json* value, std::string path, std::string* error)
        : value_(value), path_(std::move(path)), error_(error) {}
    bool has(bool rightKind, const char* kind) const;

    const nlohmann::json* value_;
    std::string path_; // "" for the arguments themselves
    std::string* error_;
};

// Reads a request's arguments into its record; false with error set ("setBreakpoints:
// 'source' is required") when they cannot be used.
template <class Record>
bool readArguments(const nlohmann::json& request, const std::string& command, Record& out,
                   std::string& error) {
    error.clear();
    out = Record{};
    ArgumentValue arguments(request, error);
    if (error.empty()) read(arguments, out);
    if (error.empty()) return true;
    error = command + ": " + error;
    return false;
}

// The requests whose arguments are flat, each a list of
//   X(member, kind, need, fallback): kind Integer (32 bits), String or Boolean; need
//   Required or Optional; fallback the value when it is not given.
// A record and its reader are made from each list (below, and in arguments.cpp).
#define KVODBG_INITIALIZE_ARGUMENTS(X)                                                             \
    X(linesStartAt1, Boolean, Optional, true)                                                      \
    X(supportsVariableType, Boolean, Optional, false)                                              \
    X(supportsVariablePaging, Boolean, Optional, false)
// continue, next, stepIn, stepOut, pause, exceptionInfo
#define KVODBG_THREAD_ARGUMENTS(X) X(threadId, Integer, Required, 0)
#define KVODBG_STACK_TRACE_ARGUMENTS(X)                                                            \
    X(threadId, Integer, Required, 0)                                                              \
    X(startFrame, Integer, Optional, 0)                                                            \
    X(levels, Integer, Optional, 0) /* 0: all */
#define KVODBG_SCOPES_ARGUMENTS(X) X(frameId, Integer, Required, 0)
#define KVODBG_VARIABLES_ARGUMENTS(X)                                                              \
    X(variablesReference, Integer, Required, 0)                                                    \
    X(filter, String, Optional, "") /* "indexed", "named" or both */                               \
    X(start, Integer, Optional, 0)                                                                 \
    X(count, Integer, Optional, 0) /* 0: all */
#define KVODBG_SET_VARIABLE_ARGUMENTS(X)                                                           \
    X(variablesReference, Integer, Required, 0)                                                    \
    X(name, String, Required, "")                                                                  \
    X(value, String, Required, "")
#define KVODBG_EVALUATE_ARGUMENTS(X)                                                               \
    X(expression, String, Required, "")                                                            \
    X(frameId, Integer, Optional, 0)                                                               \
    X(context, String, Optional, "")
#define KVODBG_DATA_BREAKPOINT_INFO_ARGUMENTS(X)                                                   \
    X(variablesReference, Integer, Optional, 0) /* 0: name is an expression */                     \
    X(name, String, Required, "")                                                                  \
    X(frameId, Integer, Optional, 0)

#define KVODBG_ARGUMENT_TYPE_Integer int
#define KVODBG_ARGUMENT_TYPE_String std::string
#define KVODBG_ARGUMENT_TYPE_Boolean bool
#define KVODBG_ARGUMENT_FIELD(member, kind, need, fallback)                                        \
    KVODBG_ARGUMENT_TYPE_##kind member = fallback;
#define KVODBG_ARGUMENT_RECORD(Record, LIST)                                                       \
    struct Record {                                                                                \
        LIST(KVODBG_ARGUMENT_FIELD)                                                                \
    };                                                                                             \
    void read(const ArgumentValue& v, Record& out);

KVODBG_ARGUMENT_RECORD(InitializeArguments, KVODBG_INITIALIZE_ARGUMENTS)
KVODBG_ARGUMENT_RECORD(ThreadArguments, KVODBG_THREAD_ARGUMENTS)
KVODBG_ARGUMENT_RECORD(StackTraceArguments, KVODBG_STACK_TRACE_ARGUMENTS)
KVODBG_ARGUMENT_RECORD(ScopesArguments, KVODBG_SCOPES_ARGUMENTS)
KVODBG_ARGUMENT_RECORD(VariablesArguments, KVODBG_VARIABLES_ARGUMENTS)
KVODBG_ARGUMENT_RECORD(SetVariableArguments, KVODBG_SET_VARIABLE_ARGUMENTS)
KVODBG_ARGUMENT_RECORD(EvaluateArguments, KVODBG_EVALUATE_ARGUMENTS)
KVODBG_ARGUMENT_RECORD(DataBreakpointInfoArguments, KVODBG_DATA_BREAKPOINT_INFO_ARGUMENTS)

// A source as a request names it: by path (a source known by reference only has none).
struct SourceArgument {
    std::string path;
    nlohmann::json raw; // as the client sent it, to be answered with when it is no file here
};

struct SourceBreakpointArgument {
    int line = 0; // as the client counts
    std::string condition;
    std::string hitCondition;
    bool isLog = false;
    std::string logMessage;
};

struct SetBreakpointsArguments {
    SourceArgument source;
    std::vector<SourceBreakpointArgument> breakpoints; // or the older "lines"
};
void read(const ArgumentValue& v, SetBreakpointsArguments& out);

struct DataBreakpointArgument {
    std::string dataId;
    std::string accessType; // empty when not given
};
struct SetDataBreakpointsArguments {
    std::vector<DataBreakpointArgument> breakpoints;
};
void read(const ArgumentValue& v, SetDataBreakpointsArguments& out);

// The filters' ids, from "filters" and from "filterOptions" (each's filterId).
struct SetExceptionBreakpointsArguments {
    std::vector<std::string> filters;
};
void read(const ArgumentValue& v, SetExceptionBreakpointsArguments& out);

struct BreakpointLocationsArguments {
    SourceArgument source;
    int line = 0;
    int endLine = 0; // the line itself when not given
};
void read(const ArgumentValue& v, BreakpointLocationsArguments& out);

} // namespace kvodbg
