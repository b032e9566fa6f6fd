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
        reportStop(event, failures);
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
        // A host of version 2 may hold the faulting line in its own fault handling: its
        // values are there to be read, and a continue lets it end. Any other ends of it,
        // which is told before the prompt comes.
        learnHost();
        faultHeld_ = values_.takesActions() && values_.stopReason().kind == "exception";
        if (faultHeld_) {
            say("the host holds the script at that line: its values can be read, and continue "
                "lets it end\n");
            valueCommands_.resetFrame();
            listFile_ = event.file;
            listCentre_ = session_.copyLine(event.file, event.line);
            listNext_ = -1;
            return;
        }
        awaitingEnd_ = true;
        faultedAt_ = GetTickCount();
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
        awaitingEnd_ = faultHeld_ = false;
        endedAtException_ = before == Phase::Faulted;
        if (before == Phase::Faulted)
            say("the script's process has ended\n");
        else
            say("the script's process has ended without closing the channel\n");
        return;
    }
}

// A stop for the user: named by the breakpoint that made it, if one did ("Breakpoint 2,
// util.as:4: total += amount"), else where the script stands; then the displays. A
// temporary breakpoint is gone once it has stopped the script.
void CommandLine::reportStop(const SessionEvent& event, const std::vector<std::string>& failures) {
    report();
    for (const std::string& failure : failures)
        say("%s\n", failure.c_str());
    const std::string where = session_.position(event.file, event.line);
    // A host of version 2 may have stopped the script itself: at an error of its script or a
    // fault it holds (gdb's "error at"), which it lets go on to its end once resumed.
    const StopReason& why = values_.takesActions() ? values_.stopReason() : StopReason();
    Breakpoint* b = findBreakpoint(stoppedAt_);
    const int copyLine = session_.copyLine(event.file, event.line);
    const std::string place = session_.fileName(event.file) + ":" + std::to_string(copyLine + 1LL);
    if (why.kind == "script-error" || why.kind == "exception") {
        say("%s at %s: %s\n", why.kind == "exception" ? "exception" : "error", place.c_str(),
            shownText(why.message).c_str());
    } else if (b && b->watch) {
        // gdb's form: the watchpoint, then each value before and after.
        for (const WatchChange& c : changes_)
            say("Watchpoint %d: %s\nOld value = %s\nNew value = %s\n", b->number,
                shownText(c.expression).c_str(), shownText(c.before).c_str(),
                shownText(c.after).c_str());
        say("stopped at %s\n", where.c_str());
    } else if (b) {
        say("%s %d, %s\n", b->temporary ? "Temporary breakpoint" : "Breakpoint", b->number,
            where.c_str());
    } else {
        say("stopped at %s\n", where.c_str());
    }
    if (b && b->temporary) {
        const bool action = b->byHost;
        unplace(*b);
        breakpoints_.erase(breakpoints_.begin() + (b - breakpoints_.data()));
        stoppedAt_ = 0;
        if (action) sendActions();
    }
    // list and break LINE look here, until the user looks elsewhere.
    valueCommands_.resetFrame();
    listFile_ = event.file;
    listCentre_ = session_.copyLine(event.file, event.line);
    listNext_ = -1;
    write(valueCommands_.showDisplays());
}

// Whether a stop of the host is not one for the user, who is then not told of it: a
// step of a next or finish on its way, a breakpoint whose condition does not hold (or that
// is to be passed a number of times yet), or a line where no breakpoint stands any more
// (one deleted as the script reached it). The breakpoints here are tested and counted at
// every stop, a step's too. The host goes on at once; a pause asked for stops it in any case.
bool CommandLine::goesOn(const SessionEvent& event, std::vector<std::string>& failures) {
    const bool atBreakpoint = breakpointStops(event.file, event.line, failures);
    if (pauseAsked_ || atBreakpoint) return false;
    // A stop the host decided at an error of its script is the user's.
    if (values_.takesActions()) {
        const std::string& kind = values_.stopReason().kind;
        if (kind == "script-error" || kind == "exception") return false;
    }
    if (stepping_) {
        const int line = session_.copyLine(event.file, event.line);
        const bool byLevels = stepper_.followsHost();
        const int depth = byLevels ? values_.depth() : -1;
        if (stepper_.arrived(stepKind_, event.file, line, depth)) {
            if (--stepsLeft_ <= 0) return false;
            // step N, next N: the next of them begins here.
            stepper_.begin(event.file, line, byLevels ? depth : -1);
        }
    }
    return resumeHost(stepping_);
}

// Whether a breakpoint at this line index stops the script: an enabled one without a
// condition, or whose condition holds or cannot be evaluated (that is said, in failures),
// unless it is to be passed this time (continue N). The first that stops names the stop.
bool CommandLine::breakpointStops(int file, int index, std::vector<std::string>& failures) {
    stoppedAt_ = 0;
    changes_.clear();
    // What the host decided itself (version 2): the breakpoints or watchpoints it stopped
    // for, or a condition it could not evaluate; counted here, hits passed included.
    if (values_.takesActions()) {
        const StopReason& why = values_.stopReason();
        const bool named =
            why.kind == "breakpoint" || why.kind == "condition" || why.kind == "watch";
        for (size_t i = 0; named && i < why.ids.size(); ++i) {
            Breakpoint* b = findBreakpoint(why.ids[i]);
            if (!b) continue;
            if (why.kind == "condition") {
                failures.push_back("breakpoint " + std::to_string(b->number) + "'s condition '" +
                                   shownText(b->condition) +
                                   "' cannot be evaluated: " + shownText(why.message));
            } else if (b->watch) {
                // The host stops at every change: the ones to pass are passed here.
                ++b->hits;
                if (b->ignore > 0) {
                    --b->ignore;
                    continue;
                }
            } else {
                // The host passed the hits to pass itself (its hit condition).
                b->hits += b->ignore + 1;
                if (b->ignore > 0) {
                    b->ignore = 0;
                    sendActions(); // every hit stops again
                }
            }
            if (why.kind == "watch" && i < why.changes.size()) changes_.push_back(why.changes[i]);
            if (!stoppedAt_) stoppedAt_ = b->number;
        }
    }
    for (Breakpoint& b : breakpoints_) {
        if (!b.enabled || b.watch || b.byHost) continue;
        bool here = false;
        for (size_t i = 0; i < b.files.size(); ++i)
            here = here || (b.files[i] == file && b.indexes[i] == index);
        if (!here) continue;
        if (!b.condition.empty()) {
            const ConditionVerdict v = conditionVerdict(values_.evaluate(b.condition));
            if (v.kind == ConditionVerdict::Kind::DoesNotHold) continue;
            if (v.kind == ConditionVerdict::Kind::Error) {
                failures.push_back("breakpoint " + std::to_string(b.number) + "'s condition '" +
                                   shownText(b.condition) +
                                   "' cannot be evaluated: " + shownText(v.error));
                if (!stoppedAt_) stoppedAt_ = b.number;
                continue;
            }
        }
        ++b.hits;
        if (b.ignore > 0) {
            --b.ignore;
            continue;
        }
        if (!stoppedAt_) stoppedAt_ = b.number;
    }
    return stoppedAt_ != 0;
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
    if (values_.support() == HostSupport::Unknown) return;
    // A host of version 2 decides the breakpoints of its own from now on, with no pause.
    if (values_.takesActions()) return handOverToHost();
    const bool inspects = values_.support() == HostSupport::Inspects;
    bool actions = false;
    for (size_t i = 0; i < breakpoints_.size();) {
        const Breakpoint& b = breakpoints_[i];
        // Conditions need a host that inspects; watchpoints one that decides them.
        const bool gone = b.watch || (!inspects && !b.condition.empty());
        if (!gone) {
            ++i;
            continue;
        }
        report();
        if (b.watch)
            say("watchpoint %d (%s) is deleted: %s\n", b.number, shownText(b.expression).c_str(),
                whyNoWatches().c_str());
        else
            say("breakpoint %d (if %s) is deleted: %s\n", b.number, b.condition.c_str(),
                values_.why().c_str());
        actions = actions || b.watch;
        for (int s : b.slots)
            session_.clearSlot(s);
        breakpoints_.erase(breakpoints_.begin() + static_cast<long>(i));
    }
    if (actions) sendActions();
}

void CommandLine::showHostErrors() {
    for (const std::string& line : session_.takeHostErrors())
        say("%s\n", line.c_str());
}

} // namespace kvodbg::cli
