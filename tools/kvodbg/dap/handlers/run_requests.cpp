// Run control: continue, next, stepIn, stepOut and pause, and what each stop of the host is
// for: a stop the user sees (entry, breakpoint, data breakpoint, step, pause, a script error)
// or one the adapter lets go on at once (a logpoint, a hit condition not met yet, a step of
// a next or stepOut on its way, the first line where the adapter looked at the host).
//
// A host of version 2 says why it stopped (its stop reason, asked once a stop): the
// breakpoints and watches it decided itself, or its script's error. The breakpoints that
// stay the channel's (and all of them with any other host) are decided here.
//
// A pause while one is pending is answered and merged: one stopped event (reason pause, or
// the entry, breakpoint or step that came first) answers every pause accepted since the
// script last went on, and only the first of them asks the plug-in (BreakApp).
#include "kvodbg/dap/adapter.h"

using nlohmann::json;

namespace kvodbg {
namespace {

const int kThread = 1; // the host runs the script on one thread

bool stepping(AdapterState s) {
    return s == AdapterState::SteppingIn || s == AdapterState::SteppingOver ||
           s == AdapterState::SteppingOut;
}

StepKind stepKind(AdapterState s) {
    return s == AdapterState::SteppingOver  ? StepKind::Over
           : s == AdapterState::SteppingOut ? StepKind::Out
                                            : StepKind::In;
}

} // namespace

void DapAdapter::continueRequest(const json& r) {
    resume(r, AdapterState::Running);
}

void DapAdapter::next(const json& r) {
    resume(r, AdapterState::SteppingOver);
}

void DapAdapter::stepIn(const json& r) {
    resume(r, AdapterState::SteppingIn);
}

void DapAdapter::stepOut(const json& r) {
    resume(r, AdapterState::SteppingOut);
}

void DapAdapter::resume(const json& r, AdapterState mode) {
    ThreadArguments args;
    if (!readOrFail(r, args) || !knownThread(r, args.threadId)) return;
    if (phaseOf(state_) == Phase::Faulted) {
        // A script error ends the script either way, as the host would have ended it.
        if (mode != AdapterState::Running && !fault_.script)
            return fail(r, ErrorId::StepAtException);
        if (fault_.held && state_ == AdapterState::Faulted) {
            // The host holds the failing line: let it go, and it ends of it.
            fault_.held = false;
            resumeHost(false);
            respond(r, {{"allThreadsContinued", true}});
            return setState(AdapterState::FaultedContinuing);
        }
        // The host is ending of its exception: nothing to resume. Its end, if it came
        // while the user looked at the exception, is told now.
        respond(r, {{"allThreadsContinued", true}});
        if (state_ == AdapterState::FaultedHostEnded) return beginEnd();
        return setState(AdapterState::FaultedContinuing);
    }
    // The host's gosub levels where it has them, else the script's text, say where a next
    // or stepOut begins; outside a subroutine a stepOut is a continue.
    const bool overOrOut = mode == AdapterState::SteppingOver || mode == AdapterState::SteppingOut;
    const int depth = overOrOut ? values_.depth() : -1;
    toldValues();
    const bool inside = depth >= 0 ? depth > 0 : flow_.insideSubroutine(file_, line_);
    if (mode == AdapterState::SteppingOut && !inside) mode = AdapterState::Running;
    stepper_.begin(file_, line_, depth);
    if (!resumeHost(mode != AdapterState::Running))
        return fail(r, ErrorId::NotStopped, "the script is not paused");
    setState(mode);
    respond(r, mode == AdapterState::Running ? json{{"allThreadsContinued", true}} : json());
}

bool DapAdapter::resumeHost(bool step) {
    values_.forget();
    arrays_.clear();
    arrayIndex_.clear();
    return backend_.resume(step);
}

void DapAdapter::pause(const json& r) {
    ThreadArguments args;
    if (!readOrFail(r, args) || !knownThread(r, args.threadId)) return;
    // Merged into the stop already on its way: the entry stop, or an earlier pause. The
    // adapter's own entry stop then stays a stop, for the pause.
    if (state_ == AdapterState::RunningToEntry || state_ == AdapterState::Pausing) {
        pauseMerged_ = true;
        return respond(r);
    }
    if (!backend_.requestPause()) return fail(r, ErrorId::PauseFailed);
    setState(AdapterState::Pausing);
    respond(r);
}

void DapAdapter::stopped(const std::string& reason, const json& extra) {
    sendHostOutput(); // what the host wrote before it stopped comes first
    json body = {{"reason", reason}, {"threadId", kThread}, {"allThreadsStopped", true}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body[it.key()] = it.value();
    event("stopped", body);
}

void DapAdapter::onPaused(int file, int line) {
    sendHostOutput();
    learnHost();
    // The first pause tells the host's version: the actions go where it decides them.
    if (placeActions()) sendActions();
    const StopReason& why = values_.stopReason();
    if (why.kind == "script-error") return onScriptError(file, line, why.message);
    BreakpointTable::Hits hits = breakpoints_.hit(
        file, line, [this](const std::string& condition) { return testCondition(condition); });
    for (const std::vector<LogPiece>& log : hits.logs)
        output("console", renderLog(log) + "\n");
    // What the host decided itself: its breakpoints, or a condition it could not evaluate.
    if (why.kind == "breakpoint" || why.kind == "condition") {
        for (int id : why.ids) {
            bool seen = false;
            for (int s : hits.stopping)
                seen = seen || s == id;
            if (!seen) hits.stopping.push_back(id);
            const Breakpoint* b = breakpoints_.find(id);
            if (why.kind == "condition")
                hits.failures.push_back({id, b ? b->condition : std::string(), why.message});
        }
    }
    std::string failure;
    for (const BreakpointTable::Failure& f : hits.failures) {
        const std::string text =
            "the breakpoint's condition '" + f.condition + "' cannot be evaluated: " + f.error;
        output("console", text + "\n");
        if (failure.empty()) failure = text;
    }
    std::string reason;
    if (state_ == AdapterState::RunningToEntry && !entryHidden_)
        reason = "entry";
    else if (!hits.stopping.empty())
        reason = "breakpoint";
    else if (why.kind == "watch" && !why.ids.empty())
        reason = "data breakpoint";
    else if (state_ == AdapterState::Pausing ||
             (state_ == AdapterState::RunningToEntry && pauseMerged_))
        reason = "pause";
    else if (stepping(state_) && stepper_.arrived(stepKind(state_), file, line, stepDepth()))
        reason = "step";
    toldValues();
    if (reason.empty()) {
        // Not a stop for the user: the host goes on at once, by the same kind of resume.
        const bool step = stepping(state_);
        if (resumeHost(step)) {
            if (state_ == AdapterState::RunningToEntry) setState(AdapterState::Running);
            return;
        }
        // The host is not paused after all (it ended meanwhile): show where it was.
        reason = step ? "step" : "breakpoint";
    }
    file_ = file;
    line_ = line;
    setState(AdapterState::Paused);
    json extra = json::object();
    if (reason == "breakpoint") extra["hitBreakpointIds"] = hits.stopping;
    if (reason == "data breakpoint") {
        extra["hitBreakpointIds"] = why.ids;
        std::string text;
        for (const WatchChange& c : why.changes)
            text += (text.empty() ? "" : "; ") + c.expression + " changed from " + c.before +
                    " to " + c.after;
        extra["text"] = text;
    }
    if (!failure.empty()) {
        extra["description"] = "Paused: a breakpoint's condition cannot be evaluated";
        extra["text"] = failure;
    }
    stopped(reason, extra);
}

int DapAdapter::stepDepth() {
    const bool overOrOut =
        state_ == AdapterState::SteppingOver || state_ == AdapterState::SteppingOut;
    return overOrOut && stepper_.followsHost() ? values_.depth() : -1;
}

} // namespace kvodbg
