// break, tbreak, condition, enable, disable, delete, clear and info breakpoints: the user's
// breakpoints and the channel's slots under them.
#include "kvodbg/cli/win32/command_loop.h"

#include "common/text.h"
#include "kvodbg/cli/win32/terminal_output.h"
#include "kvodbg/session/file_names.h"
#include "kvodbg/session/script_lines.h"
#include "kvodbg/values/value_text.h"

namespace kvodbg::cli {

Breakpoint* CommandLine::findBreakpoint(int number) {
    for (Breakpoint& b : breakpoints_)
        if (b.number == number) return &b;
    return nullptr;
}

// Whether the host decides this breakpoint at each line, with no pause: one of its own
// (a condition, or hits to pass) where the host takes the front-end's actions.
bool CommandLine::hostDecides(const Breakpoint& b) const {
    return !b.watch && values_.takesActions() && (!b.condition.empty() || b.ignore > 0);
}

std::string CommandLine::whyNoWatches() const {
    if (values_.support() == HostSupport::DoesNot) return values_.why();
    return "a watchpoint is decided by the host at each line, and this host speaks version " +
           std::to_string(values_.version()) +
           " of the values convention, in which it decides none (version 2 does)";
}

// The actions block, written again after every change: in force at the host's next line.
// A host of version 1 (or one that does not inspect) reads none of it; every host is asked
// to stop at its script's errors.
void CommandLine::sendActions() {
    std::vector<kvotools::Action> actions;
    for (const Breakpoint& b : breakpoints_) {
        if (!b.enabled) continue;
        kvotools::Action a;
        a.id = static_cast<uint32_t>(b.number);
        if (b.watch) {
            a.kind = KVO_ACTION_WATCH;
            a.expression = b.expression;
            actions.push_back(a);
            continue;
        }
        if (!b.byHost) continue;
        a.kind = KVO_ACTION_BREAKPOINT;
        a.line = b.line - 1;
        a.condition = b.condition;
        // The host counts the hits where the condition held from when it took the
        // breakpoint on: the ones to pass are counted from there.
        if (b.ignore > 0)
            a.hitCondition = ">=" + std::to_string(b.hits - b.hostBase + b.ignore + 1);
        for (int file : b.files) {
            a.file = file;
            actions.push_back(a);
        }
    }
    std::string error;
    if (!session_.setActions(KVO_ACTIONS_SCRIPT_ERRORS, actions, error) && !actions.empty())
        say("the host is not given the breakpoints it decides: %s\n", error.c_str());
}

// Once the host is known to take actions: the breakpoints it is to decide leave their slots.
void CommandLine::handOverToHost() {
    bool moved = false;
    for (Breakpoint& b : breakpoints_) {
        if (b.watch || b.byHost || !b.enabled || !hostDecides(b)) continue;
        unplace(b);
        b.hostBase = b.hits;
        place(b, true);
        moved = true;
    }
    if (moved) sendActions();
}

// Whether an expression parses, where the paused host can tell (version 2's check): one it
// refuses is said, and not set.
bool CommandLine::parses(const std::string& expression) {
    if (expression.empty() || !stopped() || !values_.takesActions()) return true;
    const InspectResult<bool> r = values_.check(expression);
    if (r.outcome != InspectOutcome::HostError) return true;
    say("'%s' does not parse: %s\n", shownText(expression).c_str(), shownText(r.message).c_str());
    return false;
}

// watch EXPR: a watchpoint, which a host of version 2 decides at each line. Before the host
// is known it is kept, and handed over when the script starts.
void CommandLine::setWatch(const Command& c) {
    if (values_.support() != HostSupport::Unknown && !values_.takesActions()) {
        say("no watchpoint: %s\n", whyNoWatches().c_str());
        return;
    }
    if (!parses(c.expression)) return;
    Breakpoint b;
    b.number = nextBreakpoint_++;
    b.watch = true;
    b.expression = c.expression;
    breakpoints_.push_back(b);
    say("Watchpoint %d: %s\n", b.number, shownText(b.expression).c_str());
    sendActions();
}

// Puts a breakpoint's slots into the channel, for every file index of its file, on the
// line asked for or, where that line reports nothing (a comment, a blank line, a
// directive), the next one that does: the adapter's rule. False with a message (unless
// quiet) when it cannot go there, and no slot of it stays.
bool CommandLine::place(Breakpoint& b, bool quiet) {
    unplace(b);
    b.files.clear();
    b.indexes.clear();
    if (b.watch) return true; // the host's alone
    const std::vector<int> indexes = findFileIndexes(session_.files(), b.file);
    if (indexes.empty()) {
        if (!quiet) say("no file %s in this script\n", b.file.c_str());
        return false;
    }
    const std::vector<bool> reported = session_.reportedLines(indexes[0]);
    if (static_cast<size_t>(b.askedLine) > reported.size()) {
        if (!quiet)
            say("%s has %u lines\n", session_.fileName(indexes[0]).c_str(),
                unsigned(reported.size()));
        return false;
    }
    const int at = nextReportedLine(reported, b.askedLine - 1);
    if (at < 0) {
        if (!quiet)
            say("no line at or after %s:%d runs\n", session_.fileName(indexes[0]).c_str(),
                b.askedLine);
        return false;
    }
    b.line = at + 1;
    b.byHost = hostDecides(b);
    if (b.byHost) { // an action in each copy, no slot
        for (int file : indexes) {
            b.files.push_back(file);
            b.indexes.push_back(session_.lineIndexOn(file, at));
        }
        return true;
    }
    if (!b.enabled) return true; // placed when it is enabled
    // One slot for every index of the file: a file included twice has two.
    for (int file : indexes) {
        const int slot = session_.freeSlot();
        const int index = session_.lineIndexOn(file, at);
        if (!session_.setSlot(slot, file, index)) {
            if (!quiet) say("no free breakpoint slot\n");
            unplace(b);
            return false;
        }
        b.slots.push_back(slot);
        b.files.push_back(file);
        b.indexes.push_back(index);
    }
    return true;
}

void CommandLine::unplace(Breakpoint& b) {
    for (int s : b.slots)
        session_.clearSlot(s);
    b.slots.clear();
}

void CommandLine::setBreakpoint(const Command& c) {
    // The host evaluates a condition: one that does not inspect cannot.
    if (!c.expression.empty() && values_.support() == HostSupport::DoesNot) {
        say("no breakpoint with a condition: %s\n", values_.why().c_str());
        return;
    }
    if (!parses(c.expression)) return;
    Breakpoint b;
    b.number = nextBreakpoint_;
    b.file = c.file;
    b.askedLine = b.line = c.line;
    b.condition = c.expression;
    b.temporary = c.temporary;
    if (b.file.empty()) b.file = session_.fileName(listFile_); // break LINE: the current file
    if (!place(b, false)) return;
    for (const Breakpoint& other : breakpoints_) {
        if (!other.watch && other.line == b.line &&
            findFileIndexes(session_.files(), other.file) ==
                findFileIndexes(session_.files(), b.file)) {
            unplace(b);
            say("breakpoint %d is already at %s:%d\n", other.number, other.file.c_str(),
                other.line);
            return;
        }
    }
    ++nextBreakpoint_;
    breakpoints_.push_back(b);
    if (b.byHost) sendActions();
    say("%s %d at ", b.temporary ? "Temporary breakpoint" : "Breakpoint", b.number);
    if (b.line != b.askedLine) {
        say("%s:%d (moved from line %d)", session_.fileName(b.files[0]).c_str(), b.line,
            b.askedLine);
        const std::string text =
            kvotools::trimmedLine(session_.source(b.files[0])[static_cast<size_t>(b.line - 1)]);
        if (!text.empty()) say(": %s", text.c_str());
    } else {
        say("%s", session_.linePosition(b.files[0], b.line - 1).c_str());
    }
    if (b.files.size() > 1) {
        say(" (in %u copies: files", unsigned(b.files.size()));
        for (int file : b.files)
            say(" %d", file);
        say(")");
    }
    say("\n");
    if (!b.condition.empty()) say("  stop only if %s\n", b.condition.c_str());
}

void CommandLine::setCondition(const Command& c) {
    Breakpoint* b = findBreakpoint(c.numbers[0]);
    if (!b) {
        say("no breakpoint %d\n", c.numbers[0]);
        return;
    }
    if (!c.expression.empty() && values_.support() == HostSupport::DoesNot) {
        say("no condition: %s\n", values_.why().c_str());
        return;
    }
    if (b->watch) {
        say("watchpoint %d has no condition: it stops wherever its value changes\n", b->number);
        return;
    }
    if (!parses(c.expression)) return;
    const bool byHost = b->byHost;
    b->condition = c.expression;
    // Where it is decided may change with it: the host's or a slot's.
    if (hostDecides(*b) != byHost) {
        if (!byHost) b->hostBase = b->hits;
        place(*b, true);
    }
    if (byHost || b->byHost) sendActions();
    if (c.expression.empty())
        say("breakpoint %d now stops at every hit\n", b->number);
    else
        say("breakpoint %d: stop only if %s\n", b->number, b->condition.c_str());
}

// enable and disable: a disabled breakpoint keeps its number, condition and hits, and gives
// its slots back until it is enabled again.
void CommandLine::enable(const std::vector<int>& numbers, bool on) {
    std::vector<int> which = numbers;
    if (which.empty())
        for (const Breakpoint& b : breakpoints_)
            which.push_back(b.number);
    if (which.empty()) say("no breakpoints\n");
    for (int number : which) {
        Breakpoint* b = findBreakpoint(number);
        if (!b) {
            say("no breakpoint %d\n", number);
            continue;
        }
        if (b->enabled == on) continue;
        b->enabled = on;
        if (!on) {
            unplace(*b);
            if (!b->byHost) { // an action keeps its copies, left out of the block
                b->files.clear();
                b->indexes.clear();
            }
        } else if (!b->byHost && !place(*b, false)) {
            b->enabled = false;
            say("so breakpoint %d stays disabled\n", number);
            continue;
        }
        say("%s %d %s\n", b->watch ? "watchpoint" : "breakpoint", number,
            on ? "enabled" : "disabled");
    }
    sendActions();
}

void CommandLine::deleteBreakpoint(int number) {
    for (size_t i = 0; i < breakpoints_.size(); ++i) {
        if (breakpoints_[i].number != number) continue;
        const bool action = breakpoints_[i].byHost || breakpoints_[i].watch;
        unplace(breakpoints_[i]);
        breakpoints_.erase(breakpoints_.begin() + static_cast<long>(i));
        say("deleted breakpoint %d\n", number);
        if (action) sendActions();
        return;
    }
    say("no breakpoint %d\n", number);
}

void CommandLine::deleteAll() {
    session_.clearAllSlots();
    breakpoints_.clear();
    sendActions();
    say("deleted all breakpoints\n");
}

// The table a gdb user knows: number, type, what becomes of it at a stop, whether it is
// enabled, where; under each its condition, its hits and the hits it is still to pass.
void CommandLine::listBreakpoints(bool watchesOnly) {
    bool any = false;
    for (const Breakpoint& b : breakpoints_)
        any = any || b.watch || !watchesOnly;
    if (!any) {
        say(watchesOnly ? "no watchpoints\n" : "no breakpoints\n");
        return;
    }
    say("Num     Type           Disp Enb What\n");
    for (const Breakpoint& b : breakpoints_) {
        if (watchesOnly && !b.watch) continue;
        std::string what = shownText(b.expression);
        if (!b.watch) {
            const std::vector<int> indexes = findFileIndexes(session_.files(), b.file);
            what = b.file + ":" + std::to_string(b.line);
            if (!indexes.empty()) what = session_.linePosition(indexes[0], b.line - 1);
            if (indexes.size() > 1) what += " (in " + std::to_string(indexes.size()) + " copies)";
        }
        say("%-7d %-14s %-4s %-3s %s\n", b.number, b.watch ? "watchpoint" : "breakpoint",
            b.temporary ? "del" : "keep", b.enabled ? "y" : "n", what.c_str());
        if (!b.condition.empty()) say("        stop only if %s\n", b.condition.c_str());
        if (b.hits > 0)
            say("        breakpoint already hit %ld time%s\n", b.hits, b.hits == 1 ? "" : "s");
        if (b.ignore > 0)
            say("        will pass the next %d hit%s\n", b.ignore, b.ignore == 1 ? "" : "s");
    }
}

} // namespace kvodbg::cli
