#include "kvodbg/dap/adapter.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "kvodbg/dap/requests.h"

using nlohmann::json;

namespace kvodbg {

std::string exceptionCodeOf(const std::string& name) {
    static const struct {
        const char* name;
        const char* code;
    } codes[] = {{"Access Violation", "0xC0000005"},
                 {"Page Error", "0xC0000006"},
                 {"Divide By Zero", "0xC0000094"},
                 {"Overflow", "0xC0000095"},
                 {"Stack Overflow", "0xC00000FD"}};
    for (const auto& c : codes)
        if (name == c.name) return c.code;
    return std::string();
}

// ---- The state ------------------------------------------------------------------------------

void DapAdapter::setState(AdapterState to) {
    if (!canChange(state_, to)) {
        fprintf(stderr, "kvodbg: internal fault: the adapter went from %s to %s\n",
                stateName(state_), stateName(to));
        abort();
    }
    state_ = to;
}

bool DapAdapter::watching() const {
    const Phase phase = phaseOf(state_);
    return phase == Phase::Running || phase == Phase::Paused || phase == Phase::Faulted ||
           state_ == AdapterState::Ending;
}

// ---- Messages -------------------------------------------------------------------------------

namespace {

// With KVODBG_DAP_TIMES naming a file, each request's command, the microseconds from its
// arrival to the end of its answer, and those of them spent in the sender (writing to the
// client, which waits when the client reads slowly) are appended to it: the adapter's own
// share of a round trip, which the benchmarks (bench/dap) hold against what the client sees.
FILE* requestTimes() {
    static FILE* file = [] {
        const char* name = getenv("KVODBG_DAP_TIMES");
        return name && *name ? fopen(name, "a") : nullptr;
    }();
    return file;
}

double microsecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

DapAdapter::DapAdapter(DapBackend& backend, Sender send)
    : backend_(backend), out_([this, send](const std::string& body) {
          if (!requestTimes()) return send(body);
          const auto start = std::chrono::steady_clock::now();
          send(body);
          writingUs_ += microsecondsSince(start);
      }),
      breakpoints_(backend), stepper_(flow_), values_(backend) {}

void DapAdapter::handleMessage(const std::string& body) {
    FILE* times = requestTimes();
    if (!times) return handleRequest(body);
    const auto start = std::chrono::steady_clock::now();
    writingUs_ = 0;
    handleRequest(body);
    const double us = microsecondsSince(start);
    const json message = json::parse(body, nullptr, false);
    const bool named =
        message.is_object() && message.contains("command") && message["command"].is_string();
    fprintf(times, "%s %.1f %.1f\n", named ? message["command"].get<std::string>().c_str() : "?",
            us, writingUs_);
    fflush(times);
}

void DapAdapter::handleRequest(const std::string& body) {
    const json message = json::parse(body, nullptr, false);
    if (message.is_discarded())
        return fail(json(), ErrorId::BadMessage, "the message is not valid JSON");
    const auto command = message.is_object() ? message.find("command") : message.end();
    const auto type = message.is_object() ? message.find("type") : message.end();
    if (!message.is_object() || type == message.end() || *type != "request" ||
        command == message.end() || !command->is_string() || command->get<std::string>().empty())
        return fail(message.is_object() ? message : json(), ErrorId::BadMessage,
                    "the message is not a request");
    dispatch(message);
}

void DapAdapter::handleBadFrame(const std::string& error) {
    fail(json(), ErrorId::BadFrame, "cannot read the message: " + error);
}

void DapAdapter::dispatch(const json& r) {
    const std::string command = r["command"].get<std::string>();
    const RequestEntry* entry = findRequest(command);
    if (!entry)
        return fail(r, ErrorId::UnsupportedRequest, "unsupported request '" + command + "'");
    if (!entry->allowed.contains(state_)) {
        const ErrorId id = refusalOf(*entry, state_);
        return fail(r, id,
                    "'" + command + "' " + errorInfo(id).text + " (now: " + describeState(state_) +
                        ")");
    }
    (this->*entry->handler)(r);
}

void DapAdapter::fail(const json& request, ErrorId id, const std::string& detail) {
    if (!detail.empty()) return out_.fail(request, id, detail);
    std::string command;
    if (request.is_object() && request.contains("command") && request["command"].is_string())
        command = request["command"].get<std::string>();
    out_.fail(request, id, "'" + command + "' " + errorInfo(id).text);
}

void DapAdapter::output(const std::string& category, const std::string& text) {
    if (!text.empty()) event("output", {{"category", category}, {"output", text}});
}

void DapAdapter::sendHostOutput() {
    // A logpoint's line that the host formatted is the adapter's own, in its place.
    for (const HostOutputPiece& p : backend_.takeOutput())
        output(p.log ? "console" : "stdout", p.log ? p.text + "\n" : p.text);
}

json DapAdapter::source(int file) const {
    if (file < 0 || static_cast<size_t>(file) >= files_.size()) return json::object();
    return {{"name", files_[file].name}, {"path", files_[file].path}};
}

// ---- The session's events -------------------------------------------------------------------

void DapAdapter::tick() {
    if (!watching()) return;
    if (state_ == AdapterState::Ending) return finishEnd();
    if (state_ == AdapterState::FaultedContinuing && outlivedException()) return;
    const SessionEvent e = backend_.poll();
    switch (e.kind) {
    case SessionEventKind::None:
        sendHostOutput();
        return;
    // The core tells a stop only of a running host and an exception once (StopTracker);
    // an event the state cannot take is not one the session can have, and is dropped.
    case SessionEventKind::Stopped:
        if (phaseOf(state_) == Phase::Running) onPaused(e.file, e.line);
        return;
    case SessionEventKind::Exception:
        if (phaseOf(state_) != Phase::Faulted) onException(e.file, e.line);
        return;
    case SessionEventKind::Ended:
    case SessionEventKind::HostLost:
        onHostEnded();
        return;
    }
}

void DapAdapter::onException(int file, int line) {
    std::string name, address;
    if (!backend_.exceptionInfo(name, address)) name = "an exception";
    file_ = file;
    line_ = line;
    fault_ = Fault();
    setState(AdapterState::Faulted);
    sendHostOutput();
    learnHost();
    // A host of version 2 may hold the faulting line in its own fault handling: then its
    // values are there to be read, and the stack is its levels.
    const StopReason& why = values_.stopReason();
    if (why.kind == "exception") {
        fault_.held = true;
        fault_.message = why.message;
    }
    // Also in the debug console, after what the host wrote, where users read what happened.
    std::string report = "Exception: " + name + (address.empty() ? "" : " at " + address) + "\n";
    if (file >= 0 && static_cast<size_t>(file) < files_.size()) {
        const std::string text = lineText(file, line);
        report += "  last line " + files_[file].name + ":" + std::to_string(clientLine(line)) +
                  (text.empty() ? "" : ": " + text) + "\n";
    }
    sendHostOutput();
    output("console", report);
    stopped("exception", {{"description", "Exception: " + name}, {"text", name}});
}

// Let go after its exception, the host is to end. One that goes on instead (a handler of
// its own took the exception: Wine's message dispatch does so with a fault in a window
// procedure, in the middle of an inspection request) cannot be followed any more, since the
// channel says "exception" from then on: once the backend's bound for an end has passed, it
// is ended, and the user is told why.
bool DapAdapter::outlivedException() {
    long long code = 0;
    if (backend_.exitStatus(code) != ExitStatus::Unknown) return false;
    output("console", "the host did not end after its exception but went on, which kvodbg "
                      "cannot follow (the channel says 'exception' from then on): kvodbg ends "
                      "it\n");
    backend_.terminate();
    beginEnd();
    return true;
}

// The host holds its script at the line that failed, before it gives up: an exception stop
// whose values can be read; a continue (or a step) lets the host end as it would have.
void DapAdapter::onScriptError(int file, int line, const std::string& message) {
    file_ = file;
    line_ = line;
    fault_ = Fault{true, true, message};
    toldValues();
    setState(AdapterState::Faulted);
    std::string report = "Script error: " + message + "\n";
    if (file >= 0 && static_cast<size_t>(file) < files_.size()) {
        const std::string text = lineText(file, line);
        report += "  at " + files_[file].name + ":" + std::to_string(clientLine(line)) +
                  (text.empty() ? "" : ": " + text) + "\n";
    }
    sendHostOutput();
    output("console", report);
    stopped("exception", {{"description", "Script error: " + message}, {"text", message}});
}

void DapAdapter::onHostEnded() {
    // Stopped at its exception, the user sees the exception first: the end is told after
    // the continue that lets the host go.
    if (state_ == AdapterState::Faulted) return setState(AdapterState::FaultedHostEnded);
    beginEnd();
}

// The end: what the host wrote and its errors, then exited (once the exit code is known)
// and terminated. The exit code may come a moment after the host closed its side; tick()
// looks again meanwhile, so the loop never waits for it.
void DapAdapter::beginEnd() {
    if (phaseOf(state_) == Phase::Ended) return;
    sendHostOutput();
    for (const std::string& error : backend_.takeHostErrors())
        output("stderr", error + "\n");
    setState(AdapterState::Ending);
    finishEnd();
}

void DapAdapter::finishEnd() {
    long long code = 0;
    const ExitStatus status = backend_.exitStatus(code);
    if (status == ExitStatus::Pending) return;
    sendHostOutput();
    if (status == ExitStatus::Known) event("exited", {{"exitCode", code}});
    event("terminated");
    setState(AdapterState::Ended);
}

void DapAdapter::inputEnded() {
    backend_.close();
    setState(AdapterState::Disconnected);
}

} // namespace kvodbg
