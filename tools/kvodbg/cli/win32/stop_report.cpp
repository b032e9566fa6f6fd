// What the script does, as the user reads it: its stops, exceptions and end, the host's
// output and errors; and the stops the user is not told of, after which the host goes on.
#include "kvodbg/cli/win32/command_loop.h"

#include "kvodbg/cli/win32/terminal_output.h"
#include "kvodbg/values/value_text.h"

namespace kvodbg::cli {

void CommandLine::finish() {
    if (session_.launched() &&
        (session_.phase() == Phase::Running || session_.phase() == Phase::Paused))
        say("ending the script\n");
    session_.finish();
    showHostOutput(false);
}

// The host's output so far (whole lines while it runs), when it comes through us.
void CommandLine::showHostOutput(bool wholeLinesOnly) {
    if (!catchHostOutput_) return;
    const std::string text = hostOutput_.take(wholeLinesOnly);
    if (text.empty()) return;
    report();
    write(text);
}

void CommandLine::poll() {
    const Phase before = session_.phase();
    const SessionEvent event = session_.poll();
    if (event.kind == SessionEventKind::None) return;
    interruptPending_ = false;
    awaitingStop_ = false;
    std::vector<std::string> failures; // conditions that could not be evaluated here
    if (event.kind == SessionEventKind::Stopped) {
        learnHost();
        if (goesOn(event, failures)) return;
    }
    stepping_ = false;
    pauseAsked_ = false;
    showHostOutput(false); // what the host wrote before this comes first
    switch (event.kind) {
    case SessionEventKind::None:
        return;
    case SessionEventKind::Stopped:
        report();
        for (const std::string& failure : failures)
            say("%s\n", failure.c_str());
        say("stopped at %s\n", session_.position(event.file, event.line).c_str());
        write(valueCommands_.showDisplays());
        return;
    case SessionEventKind::Exception: {
        report();
        std::string name, address;
        if (session_.exceptionInfo(name, address))
            say("exception: %s at %s\n", name.c_str(), address.c_str());
        else
            say("exception: (no report)\n");
        if (event.file >= 0)
            say("  last line %s\n", session_.position(event.file, event.line).c_str());
        return;
    }
    case SessionEventKind::Ended:
        report();
        showHostErrors();
        say("the script has ended\n");
        return;
    case SessionEventKind::HostLost:
        report();
        showHostErrors();
        if (before == Phase::Faulted)
            say("the script's process has ended\n");
        else
            say("the script's process has ended without closing the channel\n");
        return;
    }
}

// Whether a stop of the host is not one for the user, who is then not told of it: a
// step of a next or finish on its way, a breakpoint whose condition does not hold, or a
// line where no breakpoint stands any more (one deleted as the script reached it). The
// host goes on at once; a pause asked for stops it in any case.
bool CommandLine::goesOn(const SessionEvent& event, std::vector<std::string>& failures) {
    if (pauseAsked_) return false;
    if (stepping_) {
        const int line = session_.copyLine(event.file, event.line);
        const int depth = stepper_.followsHost() ? values_.depth() : -1;
        if (stepper_.arrived(stepKind_, event.file, line, depth)) return false;
    }
    if (breakpointStops(event.file, event.line, failures)) return false;
    awaitingStop_ = true;
    return resumeHost(stepping_);
}

// Whether a breakpoint at this line index stops the script: one without a condition, or
// whose condition holds or cannot be evaluated (that is said, in failures).
bool CommandLine::breakpointStops(int file, int index, std::vector<std::string>& failures) {
    bool stops = false;
    for (const Breakpoint& b : breakpoints_) {
        bool here = false;
        for (size_t i = 0; i < b.files.size(); ++i)
            here = here || (b.files[i] == file && b.indexes[i] == index);
        if (!here) continue;
        if (b.condition.empty()) {
            stops = true;
            continue;
        }
        const ConditionVerdict v = conditionVerdict(values_.evaluate(b.condition));
        if (v.kind == ConditionVerdict::Kind::DoesNotHold) continue;
        stops = true;
        if (v.kind == ConditionVerdict::Kind::Error)
            failures.push_back("breakpoint " + std::to_string(b.number) + "'s condition '" +
                               b.condition + "' cannot be evaluated: " + v.error);
    }
    return stops;
}

// Every resume of the host: what was asked of it at the stop is forgotten.
bool CommandLine::resumeHost(bool step) {
    values_.forget();
    return session_.resume(step) == KVO_OK;
}

// At a pause, until it is known whether the host inspects (its window; nothing is asked).
// One that does not cannot evaluate conditions: their breakpoints go, each with why.
void CommandLine::learnHost() {
    if (values_.support() != HostSupport::Unknown) return;
    values_.learn();
    if (values_.support() != HostSupport::DoesNot) return;
    for (size_t i = 0; i < breakpoints_.size();) {
        const Breakpoint& b = breakpoints_[i];
        if (b.condition.empty()) {
            ++i;
            continue;
        }
        report();
        say("breakpoint %d (if %s) is deleted: %s\n", b.number, b.condition.c_str(),
            values_.why().c_str());
        for (int s : b.slots)
            session_.clearSlot(s);
        breakpoints_.erase(breakpoints_.begin() + static_cast<long>(i));
    }
}

void CommandLine::showHostErrors() {
    for (const std::string& line : session_.takeHostErrors())
        say("%s\n", line.c_str());
}

} // namespace kvodbg::cli
