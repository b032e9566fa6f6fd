/*
 * Turns each JSON request into calls on the backend and a response, and turns what tick() polls
 * from the backend into events. state_ governs both: most requests need it to have left New, and
 * polling happens only while Running or Stopped. The expected order is launch, which fills the
 * file and line tables and sends "initialized", then the breakpoints, then configurationDone,
 * which starts the script. Each pause the backend reports goes through onPaused, which either
 * tells the client of a stop or resumes without a word. Lines are held from 0 and converted by
 * ourLine and clientLine where they come in or go out.
 */
#include "kvodbg/dap_adapter.h"

#include "common/text.h"
#include "kvodbg/file_names.h"

using nlohmann::json;

namespace kvodbg {
namespace {

const int kThread = 1; // the host runs the script on one thread

// Null for a missing member and for a value that is not an object, so lookups can be chained on
// whatever the client sent. The pointer looks into the object and is good only while that object
// lives.
const json* member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// A member of another type counts as missing: a "command" of 5 reads as the empty string.
std::string stringMember(const json& object, const char* name) {
    const json* m = member(object, name);
    return m && m->is_string() ? m->get<std::string>() : std::string();
}

} // namespace

std::string exceptionCodeOf(const std::string& name) {
    static const struct {
        const char* name;
        const char* code;
    } codes[] = {{"Access Violation", "0xC0000005"},
                 {"Page Error", "0xC0000006"},
                 {"Divide By Zero", "0xC0000094"},
                 {"Overflow", "0xC0000095"},
                 {"Stack Overflow", "0xC00000FD"}};
    // The match is exact, case included. With no match exceptionInfo sends the name itself as the
    // id.
    for (const auto& c : codes)
        if (name == c.name) return c.code;
    return std::string();
}

// ---- Messages -------------------------------------------------------------------------------

void DapAdapter::handleMessage(const std::string& body) {
    // The false turns the parser's exceptions off; a syntax error comes back as a discarded value
    // instead, which the next test catches.
    const json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        fail(json(), "the message is not valid JSON");
        return;
    }
    if (!message.is_object() || stringMember(message, "type") != "request" ||
        stringMember(message, "command").empty()) {
        // An object is passed on so that its own seq and command are echoed in the error; an array
        // or a number has neither, and a null request gives request_seq 0.
        fail(message.is_object() ? message : json(), "the message is not a request");
        return;
    }
    dispatch(message);
}

void DapAdapter::handleBadFrame(const std::string& error) {
    fail(json(), "cannot read the message: " + error);
}

void DapAdapter::respond(const json& request, const json& body) {
    // Responses and events draw on the same seq_, so the numbers rise in the order the messages
    // are sent.
    json response = {{"seq", seq_++}, {"type", "response"}, {"success", true}};
    const json* requestSeq = member(request, "seq");
    response["request_seq"] = requestSeq && requestSeq->is_number_integer() ? *requestSeq : json(0);
    response["command"] = stringMember(request, "command");
    // A null body leaves the member out, while json::object() sends an empty one.
    if (!body.is_null()) response["body"] = body;
    // Bytes that are not valid UTF-8, which script text or host output may hold, become U+FFFD;
    // the default handler of dump would throw on them.
    send_(response.dump(-1, ' ', false, json::error_handler_t::replace));
}

void DapAdapter::fail(const json& request, const std::string& message) {
    json response = {{"seq", seq_++}, {"type", "response"}, {"success", false}};
    const json* requestSeq = member(request, "seq");
    response["request_seq"] = requestSeq && requestSeq->is_number_integer() ? *requestSeq : json(0);
    response["command"] = stringMember(request, "command");
    response["message"] = message;
    // The text goes out twice: "message" is the short form of the error, and the structured one in
    // the body asks the client, by showUser, to show it to the user.
    response["body"] = {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}};
    send_(response.dump(-1, ' ', false, json::error_handler_t::replace));
}

void DapAdapter::event(const std::string& name, const json& body) {
    json message = {{"seq", seq_++}, {"type", "event"}, {"event", name}};
    if (!body.is_null()) message["body"] = body;
    send_(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

void DapAdapter::output(const std::string& category, const std::string& text) {
    // Skipping empty text lets tick() call sendHostOutput on each poll without sending the client
    // empty events.
    if (!text.empty()) event("output", {{"category", category}, {"output", text}});
}

void DapAdapter::sendHostOutput() {
    output("stdout", backend_.takeOutput());
}

void DapAdapter::dispatch(const json& r) {
    const std::string command = stringMember(r, "command");
    // True in Ended as well, so it only tells that state_ has left New; the handlers below that
    // need a running or stopped script test for it themselves.
    const bool launched = state_ != State::New;
    if (command == "initialize") return initialize(r);
    if (command == "launch") return launch(r);
    if (command == "disconnect") return disconnect(r);
    // Placed above the launched test, as are the next two, so that it is answered in any state.
    if (command == "threads")
        return respond(r, {{"threads", json::array({{{"id", kThread}, {"name", "script"}}})}});
    if (command == "setExceptionBreakpoints") return respond(r, json::object());
    if (command == "attach") return fail(r, "attach is not supported: launch the script");
    if (!launched) return fail(r, "'" + command + "' needs a launched script (launch first)");
    if (command == "configurationDone") return configurationDone(r);
    if (command == "setBreakpoints") return setBreakpoints(r);
    if (command == "breakpointLocations") return breakpointLocations(r);
    if (command == "loadedSources") return loadedSources(r);
    if (command == "terminate") return terminate(r);
    if (command == "pause") return pause(r);
    // The four ways to go on differ only in the mode, which onPaused later uses to decide where
    // the step is over.
    if (command == "continue") return resume(r, StepMode::None);
    if (command == "next") return resume(r, StepMode::Next);
    if (command == "stepIn") return resume(r, StepMode::StepIn);
    if (command == "stepOut") return resume(r, StepMode::StepOut);
    if (command == "stackTrace") return stackTrace(r);
    if (command == "exceptionInfo") return exceptionInfo(r);
    // The plug-in cannot read variables. Also answered while the script runs: an editor asks
    // for the last stop's scopes late, after a continue, and would show a failure to the user.
    if (command == "scopes" || command == "variables")
        return respond(r, {{command, json::array()}});
    if (command == "evaluate")
        return fail(r, "cannot evaluate: the plug-in cannot read the script's variables");
    fail(r, "unsupported request '" + command + "'");
}

// ---- Requests -------------------------------------------------------------------------------

void DapAdapter::initialize(const json& r) {
    const json* args = member(r, "arguments");
    const json* startAt1 = args ? member(*args, "linesStartAt1") : nullptr;
    if (startAt1 && startAt1->is_boolean()) linesStartAt1_ = startAt1->get<bool>();
    respond(r, {{"supportsConfigurationDoneRequest", true},
                {"supportsHitConditionalBreakpoints", true},
                {"supportsLogPoints", true},
                {"supportsExceptionInfoRequest", true},
                {"supportsTerminateRequest", true},
                {"supportsLoadedSourcesRequest", true},
                {"supportsBreakpointLocationsRequest", true},
                // A condition needs the script's variables, which the plug-in cannot read.
                {"supportsConditionalBreakpoints", false}});
}

void DapAdapter::launch(const json& r) {
    if (state_ != State::New) return fail(r, "a script has already been launched");
    LaunchArguments args;
    std::string error;
    const json* arguments = member(r, "arguments");
    // A failure here or in prepare leaves state_ at New, so the client can send another launch.
    if (!readLaunchArguments(arguments ? *arguments : json(), args, error)) return fail(r, error);
    if (!backend_.prepare(args, error)) return fail(r, error);
    stopOnEntry_ = args.stopOnEntry;
    files_ = backend_.files();
    lines_.clear();
    reported_.clear();
    // lines_, reported_ and flow_ are filled under the index a file has in files_, the same index
    // that the backend's events and the breakpoints use for it.
    for (size_t i = 0; i < files_.size(); ++i) {
        lines_.push_back(backend_.sourceLines(static_cast<int>(i)));
        reported_.push_back(backend_.reportedLines(static_cast<int>(i)));
        flow_.setFile(static_cast<int>(i), lines_.back());
    }
    state_ = State::Launched;
    respond(r);
    for (const std::string& warning : backend_.warnings())
        output("console", warning + "\n");
    // A client sends its breakpoints on this event, so it must come after reported_ is filled,
    // which setBreakpoints reads to place them.
    event("initialized");
}

void DapAdapter::configurationDone(const json& r) {
    if (state_ != State::Launched) return fail(r, "the script has already been started");
    std::string error;
    // When the start fails state_ stays Launched, and configurationDone may be sent again.
    if (!backend_.start(stopOnEntry_, error)) return fail(r, error);
    // Makes onPaused report the first pause as "entry", even if a breakpoint sits on the same
    // line.
    entryPending_ = stopOnEntry_;
    state_ = State::Running;
    respond(r);
}

json DapAdapter::source(int file) const {
    // A stop can come with a file index that is not in the table; the client then gets a source
    // with no name or path.
    if (file < 0 || static_cast<size_t>(file) >= files_.size()) return json::object();
    return {{"name", files_[file].name}, {"path", files_[file].path}};
}

json DapAdapter::breakpointJson(const Breakpoint& b, const json& src) const {
    json j = {{"id", b.id}, {"verified", b.verified}, {"source", src}};
    j["line"] = clientLine(b.verified ? b.line : b.requestedLine);
    if (!b.message.empty()) j["message"] = b.message;
    return j;
}

void DapAdapter::clearBreakpoints(std::vector<Breakpoint>& list) {
    // The slot numbers are kept only in the list, so they go back to the backend before the list
    // is emptied; otherwise those slots would stay taken.
    for (const Breakpoint& b : list)
        for (int slot : b.slots)
            backend_.clearSlot(slot);
    list.clear();
}

void DapAdapter::setBreakpoints(const json& r) {
    const json* args = member(r, "arguments");
    const json* src = args ? member(*args, "source") : nullptr;
    const std::string path = src ? stringMember(*src, "path") : std::string();
    if (path.empty()) return fail(r, "setBreakpoints: the source has no path");
    // Clearing before any new slot is looked for lets the source use again the slots it held
    // itself. A request with no breakpoints thus just removes the old ones.
    std::vector<Breakpoint>& list = breakpoints_[pathKey(path)];
    clearBreakpoints(list); // the request replaces every breakpoint of the source
    // More than one index when the script includes the same file more than once, none when the
    // path is not part of the script.
    const std::vector<int> indexes = backend_.filesAt(path);
    // For a path the script does not know, the client's own source object is sent back. src cannot
    // be null here, since the path came out of it.
    const json answerSource = indexes.empty() ? *src : source(indexes[0]);

    // The requested breakpoints: "breakpoints", or the older "lines".
    json requested = json::array();
    if (const json* bps = member(*args, "breakpoints"); bps && bps->is_array()) {
        requested = *bps;
    } else if (const json* lines = member(*args, "lines"); lines && lines->is_array()) {
        // Each plain number is wrapped so that the loop below has one form to read: [3, 7] becomes
        // [{"line": 3}, {"line": 7}].
        for (const json& l : *lines)
            requested.push_back({{"line", l}});
    }
    json answer = json::array();
    // Each entry gets an answer in the order of the request, refused ones too, because the client
    // pairs them by position. The first test that fails sets the message and leaves verified
    // false, and onPaused passes over such a breakpoint.
    for (const json& want : requested) {
        Breakpoint b;
        b.id = nextBreakpointId_++;
        const json* line = member(want, "line");
        b.requestedLine = line && line->is_number_integer() ? ourLine(line->get<long>()) : -1;
        const std::string condition = stringMember(want, "condition");
        std::string error;
        if (b.requestedLine < 0) {
            b.message = "no line given";
        } else if (!condition.empty()) {
            b.message = "conditions are not supported: the plug-in cannot read the script's "
                        "variables";
        } else if (!parseHitCondition(stringMember(want, "hitCondition"), b.hit, error)) {
            b.message = error;
        } else if (indexes.empty()) {
            b.message = path + " is not part of this script";
        } else {
            // Moves the breakpoint down to the first line from the wanted one on that the plug-in
            // reports. The indexes share one path, so the table of the first serves for them all.
            const int at = nextReportedLine(reported_[indexes[0]], b.requestedLine);
            if (at < 0) {
                b.message = "no line at or after line " +
                            std::to_string(clientLine(b.requestedLine)) + " runs";
            } else {
                // Each inclusion of the file takes a slot of its own: a file included twice uses
                // two for one breakpoint.
                for (int file : indexes) {
                    const int slot = backend_.freeSlot();
                    if (slot < 0 || !backend_.setSlot(slot, file, at)) {
                        b.message = "all " + std::to_string(KVO_BREAKPOINT_SLOTS) +
                                    " breakpoint slots of the channel are in use";
                        break;
                    }
                    b.slots.push_back(slot);
                }
                // An empty message means that each inclusion got its slot; the loop above sets one
                // on the first failure.
                if (b.message.empty()) {
                    b.verified = true;
                    b.line = at;
                    b.files = indexes;
                    const json* log = member(want, "logMessage");
                    b.isLog = log && log->is_string();
                    if (b.isLog) b.logMessage = log->get<std::string>();
                } else {
                    // All or nothing: the slots already taken are given back, so a breakpoint
                    // reported as refused neither stops the script in one inclusion nor holds
                    // slots that others could use.
                    for (int slot : b.slots)
                        backend_.clearSlot(slot);
                    b.slots.clear();
                }
            }
        }
        answer.push_back(breakpointJson(b, answerSource));
        list.push_back(b);
    }
    respond(r, {{"breakpoints", answer}});
}

void DapAdapter::breakpointLocations(const json& r) {
    const json* args = member(r, "arguments");
    const json* src = args ? member(*args, "source") : nullptr;
    const std::string path = src ? stringMember(*src, "path") : std::string();
    const json* line = args ? member(*args, "line") : nullptr;
    if (!line || !line->is_number_integer()) return fail(r, "breakpointLocations: no line");
    const json* endLine = member(*args, "endLine");
    const int first = ourLine(line->get<long>());
    // Without an endLine the range is the single line asked about.
    const int last =
        endLine && endLine->is_number_integer() ? ourLine(endLine->get<long>()) : first;
    json locations = json::array();
    const std::vector<int> indexes = backend_.filesAt(path);
    if (!indexes.empty()) {
        const std::vector<bool>& reported = reported_[indexes[0]];
        // Cut to the table at both ends. With lines from 1, a request for 5 to 8 looks at our 4 to
        // 7; if only 4 and 7 are reported, the answer is 5 and 8. A path outside the script gets
        // an empty list, not an error.
        for (int l = first < 0 ? 0 : first; l <= last && static_cast<size_t>(l) < reported.size();
             ++l)
            if (reported[l]) locations.push_back({{"line", clientLine(l)}});
    }
    respond(r, {{"breakpoints", locations}});
}

std::string DapAdapter::lineText(int file, int line) const {
    // An empty result stands for an unknown place as well as for a blank line; stackTrace and
    // onException both have a wording for it.
    if (file < 0 || static_cast<size_t>(file) >= lines_.size() || line < 0 ||
        static_cast<size_t>(line) >= lines_[file].size())
        return std::string();
    std::string text = kvotools::trimmedLine(lines_[file][line]);
    while (!text.empty() && kvotools::isBlank(text.back()))
        text.pop_back();
    return text;
}

void DapAdapter::stackTrace(const json& r) {
    if (state_ != State::Stopped) return fail(r, "the script is not stopped");
    std::string name = lineText(file_, line_);
    if (name.empty()) name = "line " + std::to_string(clientLine(line_));
    json frame = {{"id", 1},
                  {"name", name},
                  {"source", source(file_)},
                  {"line", clientLine(line_)},
                  {"column", 1}};
    respond(r, {{"stackFrames", json::array({frame})}, {"totalFrames", 1}});
}

void DapAdapter::loadedSources(const json& r) {
    json sources = json::array();
    std::vector<std::string> seen; // a file included twice is one source
    for (size_t i = 0; i < files_.size(); ++i) {
        const std::string key = pathKey(files_[i].path);
        bool dup = false;
        for (const std::string& s : seen)
            dup = dup || s == key;
        if (dup) continue;
        seen.push_back(key);
        sources.push_back(source(static_cast<int>(i)));
    }
    respond(r, {{"sources", sources}});
}

void DapAdapter::resume(const json& r, StepMode mode) {
    if (state_ != State::Stopped) return fail(r, "the script is not stopped");
    if (onException_) {
        if (mode != StepMode::None)
            return fail(r, "the script has raised an exception: continue lets the host end");
        // The host is ending of its exception: nothing to resume.
        onException_ = false;
        // The backend is not called here. Going back to Running keeps tick() polling until the end
        // of the host shows up.
        state_ = State::Running;
        respond(r, {{"allThreadsContinued", true}});
        // tick() may have seen the end already and held it back; it is told now, after the
        // response to the continue.
        if (endPending_) onEnd();
        return;
    }
    // A stepOut is over once depth_ falls below 0, which takes a return from the level it began
    // in.
    if (mode == StepMode::StepOut && !flow_.insideSubroutine(file_, line_))
        mode = StepMode::None; // outside a subroutine, as continue
    stepMode_ = mode;
    // Depth is counted from this stop, and stepFile_ and stepLine_ are the place onPaused compares
    // the next pause with.
    depth_ = 0;
    stepFile_ = file_;
    stepLine_ = line_;
    // The argument tells whether to step or to run on. On failure the mode is taken back and
    // state_ is still Stopped, so the client's view of the stop stays right.
    if (!backend_.resume(mode != StepMode::None)) {
        stepMode_ = StepMode::None;
        return fail(r, "the script is not paused");
    }
    state_ = State::Running;
    respond(r, mode == StepMode::None ? json{{"allThreadsContinued", true}} : json());
}

void DapAdapter::pause(const json& r) {
    if (state_ != State::Running) return fail(r, "the script is not running");
    if (!backend_.requestPause()) return fail(r, "the pause could not be requested");
    // The response only confirms the request. The stop itself comes later through tick(), and this
    // flag lets onPaused name it "pause" if nothing else explains it.
    pausePending_ = true;
    respond(r);
}

void DapAdapter::exceptionInfo(const json& r) {
    std::string name, address;
    if (!onException_ || !backend_.exceptionInfo(name, address))
        return fail(r, "no exception is recorded");
    // "Divide By Zero" gives the id 0xC0000094; a name without a single code is used as the id
    // itself.
    const std::string code = exceptionCodeOf(name);
    respond(r, {{"exceptionId", code.empty() ? name : code},
                {"description", name + " at " + address},
                {"breakMode", "unhandled"}});
}

void DapAdapter::terminate(const json& r) {
    if (state_ == State::Ended) return fail(r, "the script has ended");
    backend_.terminate();
    respond(r);
    // Sends the closing events after the response and sets Ended, so tick() stops polling.
    // finished_ stays false: the adapter goes on until a disconnect or the end of the input.
    onEnd();
}

void DapAdapter::disconnect(const json& r) {
    backend_.close();
    state_ = State::Ended;
    respond(r);
    // Set last, because the caller takes it as the sign to exit and the response must have been
    // sent by then.
    finished_ = true;
}

void DapAdapter::inputEnded() {
    // The same closing as in disconnect, but with no request to answer.
    backend_.close();
    state_ = State::Ended;
    finished_ = true;
}

// ---- Events ---------------------------------------------------------------------------------

void DapAdapter::tick() {
    // A stopped script is polled too, since its host can end or be lost while the user looks at
    // it.
    if (state_ != State::Running && state_ != State::Stopped) return;
    const SessionEvent e = backend_.poll();
    switch (e.kind) {
    case SessionEventKind::None:
        sendHostOutput();
        return;
    case SessionEventKind::Stopped:
        onPaused(e.file, e.line);
        return;
    case SessionEventKind::Exception:
        onException(e.file, e.line);
        return;
    case SessionEventKind::Ended:
    case SessionEventKind::HostLost:
        // Held back because onEnd would set Ended, and stackTrace would then refuse to show where
        // the exception happened.
        if (onException_ && state_ == State::Stopped)
            endPending_ = true; // told after the continue that lets the host end
        else
            onEnd();
        return;
    }
}

void DapAdapter::stopped(const std::string& reason, const json& extra) {
    sendHostOutput(); // what the host wrote before it stopped comes first
    // Any stop the user sees ends the step under way, such as a breakpoint met in the middle of a
    // next.
    stepMode_ = StepMode::None;
    state_ = State::Stopped;
    json body = {{"reason", reason}, {"threadId", kThread}, {"allThreadsStopped", true}};
    // The members of extra are laid over the common ones, so one of the same name would win.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body[it.key()] = it.value();
    event("stopped", body);
}

void DapAdapter::onPaused(int file, int line) {
    // Sent before the breakpoints are gone through, so that a logpoint's text follows what the
    // host wrote before reaching it.
    sendHostOutput();
    json hitIds = json::array();
    for (auto& entry : breakpoints_) {
        for (Breakpoint& b : entry.second) {
            if (!b.verified || b.line != line) continue;
            bool here = false;
            for (int f : b.files)
                here = here || f == file;
            if (!here) continue;
            // Counted before the condition is asked, so the first arrival is hit 1, and arrivals
            // that do not stop count too.
            ++b.hits;
            if (!b.hit.stops(b.hits)) continue;
            // A logpoint adds no id, so on its own it leaves the reason empty and the script runs
            // on.
            if (b.isLog)
                output("console", b.logMessage + "\n");
            else
                hitIds.push_back(b.id);
        }
    }
    std::string reason;
    if (entryPending_) {
        reason = "entry";
        entryPending_ = false;
    } else if (!hitIds.empty()) {
        reason = "breakpoint";
    }
    if (stepMode_ != StepMode::None) {
        if (flow_.entered(stepFile_, stepLine_, file, line))
            ++depth_;
        else if (flow_.returned(stepFile_, stepLine_, file, line))
            --depth_;
        const bool done = stepMode_ == StepMode::StepIn ||
                          (stepMode_ == StepMode::Next && depth_ <= 0) ||
                          (stepMode_ == StepMode::StepOut && depth_ < 0);
        if (done && reason.empty()) reason = "step";
    }
    // Cleared whatever the reason, since a stop at a breakpoint or a finished step answers the
    // pause request as well.
    if (pausePending_) {
        if (reason.empty()) reason = "pause";
        pausePending_ = false;
    }
    if (reason.empty()) {
        // Not a stop for the user: a logpoint, a hit condition not met yet, or a step of a
        // next or stepOut on its way.
        const bool step = stepMode_ != StepMode::None;
        // The next pause is compared with this one, not with where the user's step began;
        // otherwise entering and returning would be judged between lines that did not follow each
        // other.
        stepFile_ = file;
        stepLine_ = line;
        // On success nothing is sent and state_ stays Running, so the client never learns of this
        // pause.
        if (backend_.resume(step)) return;
        // The host is not paused after all (it ended meanwhile): show where it was.
        reason = step ? "step" : "breakpoint";
    }
    file_ = file;
    line_ = line;
    stopped(reason, reason == "breakpoint" ? json{{"hitBreakpointIds", hitIds}} : json::object());
}

void DapAdapter::onException(int file, int line) {
    std::string name, address;
    if (!backend_.exceptionInfo(name, address)) name = "an exception";
    file_ = file;
    line_ = line;
    onException_ = true;
    // The exception takes the place of a pause that was asked for but has not come yet.
    pausePending_ = false;
    // Also in the debug console, after what the host wrote, where users read what happened.
    std::string report = "Exception: " + name + (address.empty() ? "" : " at " + address) + "\n";
    // With no known file the report is only its first line, and the stop still goes out.
    if (file >= 0 && static_cast<size_t>(file) < files_.size()) {
        const std::string text = lineText(file, line);
        report += "  last line " + files_[file].name + ":" + std::to_string(clientLine(line)) +
                  (text.empty() ? "" : ": " + text) + "\n";
    }
    sendHostOutput();
    output("console", report);
    stopped("exception", {{"description", "Exception: " + name}, {"text", name}});
}

void DapAdapter::onEnd() {
    // Reached from tick(), terminate and resume; the first call sends the end and later ones do
    // nothing.
    if (endSent_) return;
    endSent_ = true;
    endPending_ = false;
    sendHostOutput();
    for (const std::string& error : backend_.takeHostErrors())
        output("stderr", error + "\n");
    state_ = State::Ended;
    long long code = 0;
    if (backend_.exitCode(code)) event("exited", {{"exitCode", code}});
    // Comes last because a client may disconnect on it; output, errors and exit code have to be
    // out before. Without a known exit code "exited" is left out.
    event("terminated");
}

} // namespace kvodbg
