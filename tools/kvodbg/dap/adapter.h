// The debug adapter's protocol logic: requests in, responses and events out, over a
// DapBackend. Platform-free: the framing (framing.h) and the transport are the caller's;
// messages here are JSON bodies. Its parts, one concern a file:
//   requests.cpp                  the request table: command, handler, the states it may
//                                 run in, what it is answered elsewhere, the capabilities
//   adapter.cpp                   messages in and out, the state, the session's events
//   handlers/session_requests.cpp initialize, launch, configurationDone, terminate,
//                                 disconnect
//   handlers/breakpoint_requests.cpp
//                                 setBreakpoints, breakpointLocations,
//                                 setExceptionBreakpoints, dataBreakpointInfo,
//                                 setDataBreakpoints (over breakpoints.h), and the actions
//                                 handed to the host
//   handlers/run_requests.cpp     continue, the steps, pause, and what each stop is for
//                                 (over session/stepping.h)
//   handlers/stop_requests.cpp    threads, stackTrace (a frame per gosub level),
//                                 loadedSources, exceptionInfo
//   handlers/value_requests.cpp   scopes, variables, setVariable, evaluate, and the values a
//                                 stop needs (conditions, logpoints), asked of the host
// and beside them the state (state.h), the errors (errors.h), the arguments'
// readers (arguments.h), the message writer (messages.h) and what is known of the
// host's values (values/host_values.h).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "kvodbg/dap/arguments.h"
#include "kvodbg/dap/backend.h"
#include "kvodbg/dap/breakpoints.h"
#include "kvodbg/dap/errors.h"
#include "kvodbg/dap/messages.h"
#include "kvodbg/dap/state.h"
#include "kvodbg/session/stepping.h"
#include "kvodbg/values/host_values.h"
#include "kvodbg/session/script_lines.h"
#include "kvodbg/values/stack_frames.h"

namespace kvodbg {

struct RequestEntry;

// The code of an exception by the plug-in's name for it ("Divide By Zero" -> "0xC0000094");
// empty for a name that stands for many codes.
std::string exceptionCodeOf(const std::string& name);

// Whether a message is an initialize request, as a session's first message must be.
bool isInitializeRequest(const nlohmann::json& message);

class DapAdapter {
  public:
    using Sender = MessageWriter::Sender;
    DapAdapter(DapBackend& backend, Sender send);

    // One message body as it came; a body that is not a JSON request is answered with an
    // error response.
    void handleMessage(const std::string& body);
    // A frame the framing could not take (a body over its limit): answered with an error.
    void handleBadFrame(const std::string& error);
    // Bytes that are not the protocol (the framing refused them). The session ends at once
    // and nothing is answered, as for a first message that is not an initialize request: a
    // web page's request to a listening adapter runs nothing and learns nothing.
    void refuseInput(const std::string& why);
    // Why the session was ended unanswered, or empty.
    const std::string& refusal() const { return refusal_; }
    // The client's input has ended: everything is closed as by a disconnect.
    void inputEnded();
    // Looks at the session while there is something to watch (a host that runs or is held,
    // an exit code on its way) and sends what happened. Never waits.
    void tick();
    // True once the session is over (disconnect answered, or the input ended).
    bool finished() const { return state_ == AdapterState::Disconnected; }
    // Whether tick() has anything to watch (the caller may wait longer otherwise).
    bool watching() const;
    AdapterState state() const { return state_; }

    // The requests this adapter serves, with their handlers (requests.cpp).
    static const std::vector<RequestEntry>& requests();

    // The variables' references: the one scope, and each array of a stop from this one on.
    static constexpr int kGlobalsReference = 1;
    static constexpr int kArrayReferences = 1000;

  private:
    DapBackend& backend_;
    MessageWriter out_;
    AdapterState state_ = AdapterState::New;
    bool initialized_ = false; // the session's first message, an initialize request, has come
    std::string refusal_;
    double writingUs_ = 0; // of the request being timed, spent handing messages to the sender
    bool linesStartAt1_ = true;
    bool variableTypes_ = false; // the client shows a value's type (so it is sent)
    bool paging_ = false;        // the client pages variables (supportsVariablePaging)
    bool stopOnEntry_ = false;
    // The entry stop is the adapter's own: the host is held at its first line to learn its
    // version, and goes on unless something else stops it there (a pause merged into it).
    bool entryHidden_ = false;
    bool pauseMerged_ = false;
    bool scriptErrors_ = true;  // the "Script errors" filter: the host stops at them
    bool versionTold_ = false;  // the capabilities of a host without actions taken back
    int file_ = -1, line_ = -1; // the current stop
    // The stop at a fault: a script error that the host holds at its failing line, or a
    // native exception whose line the host holds in its own fault handling (held); then the
    // values can be read, and a continue lets the host end as it would have.
    struct Fault {
        bool held = false;
        bool script = false;
        std::string message; // the host's words
    };
    Fault fault_;
    // The arrays of this stop that the client may expand, by their expression: reference
    // kArrayReferences + index. Forgotten when the host goes on.
    struct ArrayReference {
        std::string expression, type, dims;
    };
    std::vector<ArrayReference> arrays_;
    std::unordered_map<std::string, int> arrayIndex_; // expression -> index in arrays_
    std::string listing_; // the Globals' JSON text, its room kept from listing to listing
    std::vector<ScriptFile> files_;
    std::vector<std::vector<std::string>> lines_;
    std::vector<std::vector<bool>> reported_;
    ScriptFlow flow_;
    BreakpointTable breakpoints_;
    Stepper stepper_;
    HostValues values_;

    // Every change of state_ goes through here; a change the state table does not list is
    // a fault of the adapter and ends it (state.cpp).
    void setState(AdapterState to);
    void handleRequest(const std::string& body);

    void dispatch(const nlohmann::json& request);
    void respond(const nlohmann::json& request, nlohmann::json body = nullptr) {
        out_.respond(request, std::move(body));
    }
    // A failed response; the text is the request's name and the error's own text, or detail.
    void fail(const nlohmann::json& request, ErrorId id, const std::string& detail = std::string());
    void event(const std::string& name, const nlohmann::json& body = nullptr) {
        out_.event(name, body);
    }
    void output(const std::string& category, const std::string& text);
    void sendHostOutput();
    // Reads a request's arguments into their record, or answers the request with the error.
    template <class Record>
    bool readOrFail(const nlohmann::json& request, Record& out, ErrorId id = ErrorId::BadArguments);

    // Requests (one handler each; the table names them).
    void initialize(const nlohmann::json& request);
    void launch(const nlohmann::json& request);
    void attach(const nlohmann::json& request);
    void configurationDone(const nlohmann::json& request);
    void terminate(const nlohmann::json& request);
    void disconnect(const nlohmann::json& request);
    void setBreakpoints(const nlohmann::json& request);
    void setExceptionBreakpoints(const nlohmann::json& request);
    void dataBreakpointInfo(const nlohmann::json& request);
    void setDataBreakpoints(const nlohmann::json& request);
    void breakpointLocations(const nlohmann::json& request);
    void continueRequest(const nlohmann::json& request);
    void next(const nlohmann::json& request);
    void stepIn(const nlohmann::json& request);
    void stepOut(const nlohmann::json& request);
    void pause(const nlohmann::json& request);
    void threads(const nlohmann::json& request);
    void stackTrace(const nlohmann::json& request);
    void scopes(const nlohmann::json& request);
    void variables(const nlohmann::json& request);
    void setVariable(const nlohmann::json& request);
    void globalVariables(const nlohmann::json& request, const VariablesArguments& args);
    void elementVariables(const nlohmann::json& request, const VariablesArguments& args);
    void loadedSources(const nlohmann::json& request);
    void exceptionInfo(const nlohmann::json& request);
    void evaluate(const nlohmann::json& request);

    // The actions handed to the host (handlers/breakpoint_requests.cpp): the breakpoints it
    // decides, the watches, the flags; rewritten on every change, in force at its next line.
    void sendActions();
    // Why the host decides no watches (it does not inspect, or speaks version 1).
    std::string whyNoWatches() const;
    // Where the actions are decided, from what is known of the host now; the breakpoints
    // that changed are told. Whether the actions changed (to be sent).
    bool placeActions();

    // Run control (handlers/run_requests.cpp).
    void resume(const nlohmann::json& request, AdapterState mode);
    // Every resume of the host: what was asked of it at the stop is forgotten.
    bool resumeHost(bool step);
    void onPaused(int file, int line);
    // The host's gosub levels at this stop, when a next or stepOut follows them; else -1.
    int stepDepth();
    void stopped(const std::string& reason, const nlohmann::json& extra);

    // The host's values (handlers/value_requests.cpp). learnHost() at each pause, until known;
    // toldValues() after every question to the host: once the host is known not to inspect,
    // says why once, takes back the capabilities that need values and the conditions'
    // breakpoints.
    void learnHost();
    void toldValues();
    // The frames of this stop (handlers/stop_requests.cpp): a frameId names one of them,
    // from 1; levels says whether the host told its gosub levels (the last is the main level).
    std::vector<StackFrame> framesOfStop(bool* levels = nullptr);
    // Whether a request's frameId or threadId names one of this stop's; otherwise it is
    // answered with an error that names the unknown id.
    bool knownFrame(const nlohmann::json& request, int frameId);
    bool knownThread(const nlohmann::json& request, int threadId);
    // The Globals' rows of the open loops' counters, innermost first: "cnt", "cnt (outer)",
    // "cnt (outer 2)"; whether a name is one of them.
    static std::string loopRowName(size_t fromInnermost);
    static bool isLoopRow(const std::string& name);
    // The reference of an array of this stop, made at its first use.
    int arrayReference(const std::string& expression, const std::string& type,
                       const std::string& dims);
    ConditionVerdict testCondition(const std::string& condition);
    std::string renderLog(const std::vector<LogPiece>& pieces);
    nlohmann::json breakpointBody(const Breakpoint& b, const nlohmann::json& source) const;

    // The session's events (adapter.cpp).
    void onException(int file, int line);
    void onScriptError(int file, int line, const std::string& message);
    void onHostEnded();
    bool outlivedException(); // after the continue at an exception: ends a host that went on
    void beginEnd();
    void finishEnd();

    nlohmann::json source(int file) const;
    // In 64 bits: a host may report any line, 2147483647 too.
    long long clientLine(int line) const { return line + (linesStartAt1_ ? 1LL : 0LL); }
    int ourLine(int line) const { return line - (linesStartAt1_ ? 1 : 0); }
    std::string lineText(int file, int line) const;
};

template <class Record>
bool DapAdapter::readOrFail(const nlohmann::json& request, Record& out, ErrorId id) {
    std::string error;
    if (readArguments(request, request["command"].get<std::string>(), out, error)) return true;
    fail(request, id, error);
    return false;
}

} // namespace kvodbg
