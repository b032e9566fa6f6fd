// Run control: continue, next, stepIn, stepOut and pause, and what each stop of the host is
// for: a stop the user sees (entry, breakpoint, step, pause) or one the adapter lets go on
// at once (a logpoint, a hit condition not met yet, a step of a next or stepOut on its way).
//
// A pause while one is pending is answered and merged: one stopped event (reason pause, or
// the entry, breakpoint or step that came first) answers every pause accepted since the
// script last went on, and only the first of them asks the plug-in (BreakApp).
#include "kvodbg/dap_adapter.h"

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
    if (!readOrFail(r, args)) return;
    if (phaseOf(state_) == Phase::Faulted) {
        if (mode != AdapterState::Running) return fail(r, ErrorId::StepAtException);
        // The host is ending of its exception: nothing to resume. Its end, if it came
        // while the user looked at the exception, is told now.
        respond(r, {{"allThreadsContinued", true}});
        if (state_ == AdapterState::FaultedHostEnded) return beginEnd();
        return setState(AdapterState::FaultedContinuing);
    }
    if (mode == AdapterState::SteppingOut && !flow_.insideSubroutine(file_, line_))
        mode = AdapterState::Running; // outside a subroutine, as continue
    stepper_.begin(file_, line_);
    if (!backend_.resume(mode != AdapterState::Running))
        return fail(r, ErrorId::NotStopped, "the script is not paused");
    setState(mode);
    respond(r, mode == AdapterState::Running ? json{{"allThreadsContinued", true}} : json());
}

void DapAdapter::pause(const json& r) {
    ThreadArguments args;
    if (!readOrFail(r, args)) return;
    // Merged into the stop already on its way: the entry stop, or an earlier pause.
    if (state_ == AdapterState::RunningToEntry || state_ == AdapterState::Pausing)
        return respond(r);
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
    const BreakpointTable::Hits hits = breakpoints_.hit(file, line);
    for (const std::string& log : hits.logs)
        output("console", log + "\n");
    std::string reason;
    if (state_ == AdapterState::RunningToEntry)
        reason = "entry";
    else if (!hits.stopping.empty())
        reason = "breakpoint";
    else if (state_ == AdapterState::Pausing)
        reason = "pause";
    else if (stepping(state_) && stepper_.arrived(stepKind(state_), file, line))
        reason = "step";
    if (reason.empty()) {
        // Not a stop for the user: the host goes on at once, by the same kind of resume.
        if (backend_.resume(stepping(state_))) return;
        // The host is not paused after all (it ended meanwhile): show where it was.
        reason = stepping(state_) ? "step" : "breakpoint";
    }
    file_ = file;
    line_ = line;
    setState(AdapterState::Paused);
    stopped(reason,
            reason == "breakpoint" ? json{{"hitBreakpointIds", hits.stopping}} : json::object());
}

} // namespace kvodbg
