// The debug adapter's error answers: each has a stable id (clients and scripts may match
// it; tools/README.md lists them) and a show-user mark. Only the user's own mistakes are
// shown (a launch configuration that cannot work, a step asked for at an exception);
// what a client meets in the ordinary course, such as a stackTrace that arrives just after
// a continue, goes back quietly. A request refused because the script is not stopped is
// answered with the message "notStopped", the form clients know for that race.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// X(name, id, showUser, text): the text follows the request's name, as in "'next' needs
// a paused script"; ids never change meaning, new ones are added at the end.
#define KVODBG_DAP_ERRORS(X)                                                                       \
    X(BadMessage, 1001, false, "is not a request")                                                 \
    X(BadFrame, 1002, false, "cannot be read")                                                     \
    X(UnsupportedRequest, 1003, false, "is not a request this adapter knows")                      \
    X(NotLaunched, 1004, false, "needs a launched script: launch first")                           \
    X(NotStopped, 1005, false, "needs a paused script")                                            \
    X(NotRunning, 1006, false, "needs a running script")                                           \
    X(AlreadyLaunched, 1007, false, "is refused: a script has already been launched")              \
    X(AlreadyStarted, 1008, false, "is refused: the script has already been started")              \
    X(Ended, 1009, false, "is refused: the script has ended")                                      \
    X(NoException, 1010, false, "finds no exception")                                              \
    X(BadArguments, 1011, false, "has arguments that cannot be used")                              \
    X(BadLaunchArguments, 1012, true, "has arguments that cannot be used")                         \
    X(LaunchFailed, 1013, true, "failed")                                                          \
    X(StartFailed, 1014, true, "cannot start the host")                                            \
    X(StepAtException, 1015, true,                                                                 \
      "is refused: the script has raised an exception; continue lets the host end")                \
    X(AttachUnsupported, 1016, true, "is not supported: launch the script")                        \
    X(CannotEvaluate, 1017, false, "is refused: the host does not show the script's values")       \
    X(PauseFailed, 1018, false, "could not be requested")                                          \
    X(Busy, 1019, true, "is refused: the adapter serves another session; one at a time")           \
    X(ExpressionRefused, 1020, false, "is refused by the host's language")                         \
    X(NoValues, 1021, false, "gets no answer from the host")                                       \
    X(ReadOnly, 1022, false, "is refused: that value cannot be set")

namespace kvodbg {

enum class ErrorId {
#define KVODBG_ERROR_ENUM(name, id, showUser, text) name = id,
    KVODBG_DAP_ERRORS(KVODBG_ERROR_ENUM)
#undef KVODBG_ERROR_ENUM
};

struct ErrorInfo {
    ErrorId id;
    const char* name;
    bool showUser;
    const char* text;
};

const ErrorInfo& errorInfo(ErrorId id);
// Every error of the table, in its order.
const ErrorInfo* errorTable(size_t& count);

// The failed response's message and body for an error: detail is the whole readable text.
// The message is "notStopped" for NotStopped and the text otherwise.
std::string errorMessage(ErrorId id, const std::string& detail);
nlohmann::json errorBody(ErrorId id, const std::string& detail);

} // namespace kvodbg
