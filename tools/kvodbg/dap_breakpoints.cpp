/*
 * Keeps the breakpoints of each source together with the backend slots they hold. replace() swaps
 * the whole list of one source and builds each new entry through make(), which takes a slot for
 * each file index given; hit() then matches a pause against the verified entries of all sources.
 * Lines count from 0 here, and firstLine only shifts the numbers shown in messages.
 */
#include "kvodbg/dap_breakpoints.h"

#include "kvodbg/file_names.h"
#include "kvodbg/script_lines.h"
#include "kvodebug.h"

namespace kvodbg {

const std::vector<Breakpoint>& BreakpointTable::replace(const std::string& path,
                                                        const std::vector<int>& files,
                                                        const std::vector<bool>& reported,
                                                        const std::vector<WantedBreakpoint>& wanted,
                                                        int firstLine) {
    std::vector<Breakpoint>& list = bySource_[pathKey(path)];
    // Old slots are freed first, so the new list can use them again.
    for (const Breakpoint& b : list)
        for (int slot : b.slots)
            backend_.clearSlot(slot);
    list.clear();
    for (const WantedBreakpoint& want : wanted)
        list.push_back(make(want, path, files, reported, firstLine));
    // The reference is to the stored list, so the next replace() for the same source changes what
    // it shows.
    return list;
}

Breakpoint BreakpointTable::make(const WantedBreakpoint& want, const std::string& path,
                                 const std::vector<int>& files, const std::vector<bool>& reported,
                                 int firstLine) {
    Breakpoint b;
    // Refused breakpoints get an id too and are returned unverified with a message, so the list
    // matches the wanted ones position by position.
    b.id = nextId_++;
    b.requestedLine = want.line;
    std::string error;
    if (want.line < 0) {
        b.message = "there is no line " + std::to_string(want.line + firstLine);
        return b;
    }
    if (!want.condition.empty()) {
        b.message = "conditions are not supported: the plug-in cannot read the script's variables";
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
            for (int placed : b.slots)
                backend_.clearSlot(placed);
            b.slots.clear();
            b.message = "all " + std::to_string(KVO_BREAKPOINT_SLOTS) +
                        " breakpoint slots of the channel are in use";
            return b;
        }
        b.slots.push_back(slot);
    }
    b.verified = true;
    b.line = at;
    b.files = files;
    b.isLog = want.isLog;
    b.logMessage = want.logMessage;
    return b;
}

BreakpointTable::Hits BreakpointTable::hit(int file, int line) {
    Hits hits;
    for (auto& source : bySource_) {
        for (Breakpoint& b : source.second) {
            if (!b.verified || b.line != line) continue;
            bool here = false;
            for (int f : b.files)
                here = here || f == file;
            if (!here) continue;
            // Raised before the condition is asked, so the first arrival counts as 1.
            ++b.hits;
            if (!b.hit.stops(b.hits)) continue;
            if (b.isLog)
                hits.logs.push_back(b.logMessage);
            else
                hits.stopping.push_back(b.id);
        }
    }
    return hits;
}

} // namespace kvodbg
