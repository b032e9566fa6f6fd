/*
 * Keeps the breakpoints and watches a client has set, and works out what each stop of the script
 * means for them. A new list for a source replaces the old one: each wish goes through a chain of
 * checks, and comes out either verified or with a message saying why not. Whether a verified
 * breakpoint holds channel slots follows from its kind and from the current decider, so a change
 * of decider moves slots about. Breakpoints without slots leave through the action records
 * instead, and the stop test skips them so that none is decided twice. Ids come from one counter
 * shared with the watches, so an id names one thing only.
 */
#include "kvodbg/dap/breakpoints.h"

#include "kvodbg/session/file_names.h"
#include "kvodbg/session/script_lines.h"
#include "kvodebug.h"

namespace kvodbg {

const std::vector<Breakpoint>& BreakpointTable::replace(const std::string& path,
                                                        const std::vector<int>& files,
                                                        const std::vector<bool>& reported,
                                                        const std::vector<WantedBreakpoint>& wanted,
                                                        int firstLine) {
    // Paths with the same key share one list, so setting breakpoints through either spelling
    // replaces those of the other.
    std::vector<Breakpoint>& list = bySource_[pathKey(path, kvotools::kUtf8CodePage)];
    // The old slots are freed before any new breakpoint is made, so a full table can still take
    // the same list again. The new ones get fresh ids and start with no hits, even where nothing
    // about them changed.
    for (Breakpoint& b : list)
        release(b);
    list.clear();
    for (const WantedBreakpoint& want : wanted)
        list.push_back(make(want, path, files, reported, firstLine));
    return list;
}

// Forgets the slots after clearing them, so a second release does nothing and cannot clear a slot
// that has since gone to another breakpoint.
void BreakpointTable::release(Breakpoint& b) {
    for (int slot : b.slots)
        backend_.clearSlot(slot);
    b.slots.clear();
}

// Expects b to hold no slots yet, as it appends. With files 0 and 2 and a single slot free, file 0
// takes it, file 2 finds none, and the first is given back: a breakpoint stands in all copies of
// its source or in none.
bool BreakpointTable::claimSlots(Breakpoint& b) {
    for (int file : b.files) {
        const int slot = backend_.freeSlot();
        if (slot < 0 || !backend_.setSlot(slot, file, b.line)) {
            // A half-placed breakpoint gives its slots back.
            release(b);
            return false;
        }
        b.slots.push_back(slot);
    }
    return true;
}

namespace {

std::string slotsInUse() {
    return "all " + std::to_string(KVO_BREAKPOINT_SLOTS) +
           " breakpoint slots of the channel are in use";
}

} // namespace

// The first check that fails sets the message and returns the breakpoint unverified. It still has
// its id and its place in the list, so the answer matches the request entry for entry.
Breakpoint BreakpointTable::make(const WantedBreakpoint& want, const std::string& path,
                                 const std::vector<int>& files, const std::vector<bool>& reported,
                                 int firstLine) {
    Breakpoint b;
    b.id = nextId_++;
    b.requestedLine = want.line;
    std::string error;
    if (want.line < 0) {
        b.message = "there is no line " + std::to_string(want.line + firstLine);
        return b;
    }
    if (!want.condition.empty() && !conditionsRefused_.empty()) {
        b.message = conditionsRefused_;
        return b;
    }
    // Blanks alone are no expression: refused now, not at every hit.
    if (!want.condition.empty() &&
        want.condition.find_first_not_of(" \t\r\n") == std::string::npos) {
        b.message = "the condition holds only blanks: write an expression, or none";
        return b;
    }
    if (!parseHitCondition(want.hitCondition, b.hit, error)) {
        b.message = error;
        return b;
    }
    if (files.empty()) {
        b.message = path + " is not part of this script";
        return b;
    }
    // A breakpoint on a line that does not report moves down to the next that does: wanted at 4
    // with 6 the next to report, line becomes 6 and requestedLine stays 4.
    const int at = nextReportedLine(reported, want.line);
    if (at < 0) {
        b.message = "no line at or after line " + std::to_string(want.line + firstLine) + " runs";
        return b;
    }
    b.line = at;
    b.files = files;
    b.condition = want.condition;
    // The hit condition is kept twice: as text for the host's records, and parsed in b.hit for the
    // decision made here.
    b.hitText = want.hitCondition;
    b.isLog = want.isLog;
    if (want.isLog) {
        b.logText = want.logMessage;
        b.log = parseLogMessage(want.logMessage);
    }
    // Slots are claimed last, so a breakpoint refused by an earlier check never takes any. An
    // action that the host decides skips this and is verified without a slot.
    if (inSlots(b) && !claimSlots(b)) {
        b.message = slotsInUse();
        b.files.clear();
        return b;
    }
    b.verified = true;
    return b;
}

std::vector<Breakpoint> BreakpointTable::refuseConditions(const std::string& why) {
    // Remembered as well as applied, so that conditions set later are refused with the same reason
    // by make().
    conditionsRefused_ = why;
    std::vector<Breakpoint> changed;
    for (auto& source : bySource_) {
        for (Breakpoint& b : source.second) {
            if (!b.verified || b.condition.empty()) continue;
            // Does nothing for a condition the host was deciding, as that one holds no slots.
            release(b);
            b.verified = false;
            b.message = why;
            changed.push_back(b);
        }
    }
    return changed;
}

std::vector<Breakpoint> BreakpointTable::decideIn(Decider decider) {
    std::vector<Breakpoint> changed;
    // Without this return, a second call for the adapter would claim slots again for actions that
    // already hold theirs.
    if (decider == decider_) return changed;
    // Must be set before the loop, because inSlots() reads it to tell where each action belongs
    // now.
    decider_ = decider;
    for (auto& source : bySource_) {
        for (Breakpoint& b : source.second) {
            if (!b.verified || !b.action()) continue;
            b.hits = 0; // counted afresh by whoever decides now
            if (!inSlots(b)) {
                release(b);
            } else if (!claimSlots(b)) {
                b.verified = false;
                b.message = slotsInUse();
                changed.push_back(b);
            }
        }
    }
    return changed;
}

bool BreakpointTable::hasHostActions() const {
    if (decider_ != Decider::Host) return false;
    for (const auto& source : bySource_)
        for (const Breakpoint& b : source.second)
            if (b.verified && b.action()) return true;
    return false;
}

const std::vector<DataBreakpoint>&
BreakpointTable::replaceWatches(const std::vector<WantedWatch>& wanted, const std::string& why) {
    watches_.clear();
    for (const WantedWatch& w : wanted) {
        DataBreakpoint d;
        d.id = nextId_++;
        d.expression = w.expression;
        if (!why.empty())
            d.message = why;
        else if (!w.accessType.empty() && w.accessType != "write")
            d.message = "only a change of the value is watched (access type 'write'), not '" +
                        w.accessType + "'";
        else if (w.expression.empty())
            d.message = "there is nothing to watch";
        // The message doubles as the verdict: a watch is verified exactly when no reason against
        // it was found. An access type of 'read' thus leaves it unverified, while an empty one
        // passes.
        d.verified = d.message.empty();
        watches_.push_back(d);
    }
    return watches_;
}

std::vector<DataBreakpoint> BreakpointTable::refuseWatches(const std::string& why) {
    std::vector<DataBreakpoint> changed;
    for (DataBreakpoint& d : watches_) {
        if (!d.verified) continue;
        d.verified = false;
        d.message = why;
        changed.push_back(d);
    }
    return changed;
}

std::vector<kvotools::Action> BreakpointTable::actions() const {
    std::vector<kvotools::Action> list;
    // With the adapter deciding, breakpoints are left out, since they hold slots and would
    // otherwise be handled twice. The watches below are listed under either decider.
    if (decider_ == Decider::Host) {
        for (const auto& source : bySource_) {
            for (const Breakpoint& b : source.second) {
                if (!b.verified || !b.action()) continue;
                // The records of one breakpoint share its id: id 7 in files 0 and 2 gives two
                // records, both with id 7, so either leads back to the same breakpoint through
                // find().
                for (int file : b.files) {
                    kvotools::Action a;
                    a.id = static_cast<uint32_t>(b.id);
                    a.kind = KVO_ACTION_BREAKPOINT;
                    a.file = file;
                    a.line = b.line;
                    a.condition = b.condition;
                    a.hitCondition = b.hitText;
                    a.logMessage = b.isLog ? b.logText : std::string();
                    list.push_back(a);
                }
            }
        }
    }
    for (const DataBreakpoint& d : watches_) {
        if (!d.verified) continue;
        kvotools::Action a;
        a.id = static_cast<uint32_t>(d.id);
        a.kind = KVO_ACTION_WATCH;
        a.expression = d.expression;
        list.push_back(a);
    }
    return list;
}

// The pointer leads into the table and holds only until the list of that source is replaced. The
// id of a watch gives null.
const Breakpoint* BreakpointTable::find(int id) const {
    for (const auto& source : bySource_)
        for (const Breakpoint& b : source.second)
            if (b.id == id) return &b;
    return nullptr;
}

BreakpointTable::Hits BreakpointTable::hit(int file, int line, const ConditionTest& test) {
    Hits hits;
    for (auto& source : bySource_) {
        for (Breakpoint& b : source.second) {
            // The slot test leaves out the actions that the host decides for itself, even when the
            // script has stopped on their line for another reason.
            if (!b.verified || b.line != line || !inSlots(b)) continue;
            bool here = false;
            // The copies of a file included twice share one breakpoint and so one count: a hit in
            // each makes two hits.
            for (int f : b.files)
                here = here || f == file;
            if (!here) continue;
            if (!b.condition.empty()) {
                const ConditionVerdict v = test(b.condition);
                // Leaves before the count: if a condition holds at the 2nd and 5th pass only, the
                // 5th pass is hit number 2.
                if (v.kind == ConditionVerdict::Kind::DoesNotHold) continue;
                if (v.kind == ConditionVerdict::Kind::Error) {
                    // Even a logpoint stops here, so that the failure is seen. The hit is not
                    // counted.
                    hits.stopping.push_back(b.id);
                    hits.failures.push_back({b.id, b.condition, v.error});
                    continue;
                }
            }
            // Counted before the test, so the hit condition sees 1 at the first hit.
            ++b.hits;
            if (!b.hit.stops(b.hits)) continue;
            // A logpoint only adds its pieces. When nothing but logpoints let the hit through,
            // stopping stays empty, which tells the caller that no breakpoint here asks for a
            // stop.
            if (b.isLog)
                hits.logs.push_back(b.log);
            else
                hits.stopping.push_back(b.id);
        }
    }
    return hits;
}

} // namespace kvodbg
