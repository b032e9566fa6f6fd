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
    std::vector<Breakpoint>& list = bySource_[pathKey(path)];
    for (Breakpoint& b : list)
        release(b);
    list.clear();
    for (const WantedBreakpoint& want : wanted)
        list.push_back(make(want, path, files, reported, firstLine));
    return list;
}

void BreakpointTable::release(Breakpoint& b) {
    for (int slot : b.slots)
        backend_.clearSlot(slot);
    b.slots.clear();
}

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
    const int at = nextReportedLine(reported, want.line);
    if (at < 0) {
        b.message = "no line at or after line " + std::to_string(want.line + firstLine) + " runs";
        return b;
    }
    for (int file : files) {
        const int slot = backend_.freeSlot();
        if (slot < 0 || !backend_.setSlot(slot, file, at)) {
            // A half-placed breakpoint gives its slots back.
            release(b);
            b.message = "all " + std::to_string(KVO_BREAKPOINT_SLOTS) +
                        " breakpoint slots of the channel are in use";
            return b;
        }
        b.slots.push_back(slot);
    }
    b.verified = true;
    b.line = at;
    b.files = files;
    b.condition = want.condition;
    b.isLog = want.isLog;
    if (want.isLog) b.log = parseLogMessage(want.logMessage);
    return b;
}

std::vector<Breakpoint> BreakpointTable::refuseConditions(const std::string& why) {
    conditionsRefused_ = why;
    std::vector<Breakpoint> changed;
    for (auto& source : bySource_) {
        for (Breakpoint& b : source.second) {
            if (!b.verified || b.condition.empty()) continue;
            release(b);
            b.verified = false;
            b.message = why;
            changed.push_back(b);
        }
    }
    return changed;
}

BreakpointTable::Hits BreakpointTable::hit(int file, int line, const ConditionTest& test) {
    Hits hits;
    for (auto& source : bySource_) {
        for (Breakpoint& b : source.second) {
            if (!b.verified || b.line != line) continue;
            bool here = false;
            for (int f : b.files)
                here = here || f == file;
            if (!here) continue;
            if (!b.condition.empty()) {
                const ConditionVerdict v = test(b.condition);
                if (v.kind == ConditionVerdict::Kind::DoesNotHold) continue;
                if (v.kind == ConditionVerdict::Kind::Error) {
                    hits.stopping.push_back(b.id);
                    hits.failures.push_back({b.id, b.condition, v.error});
                    continue;
                }
            }
            ++b.hits;
            if (!b.hit.stops(b.hits)) continue;
            if (b.isLog)
                hits.logs.push_back(b.log);
            else
                hits.stopping.push_back(b.id);
        }
    }
    return hits;
}

} // namespace kvodbg
