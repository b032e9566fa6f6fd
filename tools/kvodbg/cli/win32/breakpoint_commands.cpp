// break, delete, clear and info breakpoints: the user's breakpoints and the channel's slots
// under them.
#include "kvodbg/cli/win32/command_loop.h"

#include "common/text.h"
#include "kvodbg/cli/win32/terminal_output.h"
#include "kvodbg/session/file_names.h"

namespace kvodbg::cli {

// Puts a breakpoint's slots into the channel, for every file index of its file; false
// with a message when it cannot go there (and no slot of it stays).
bool CommandLine::place(Breakpoint& b) {
    b.slots.clear();
    b.files.clear();
    b.indexes.clear();
    const std::vector<int> indexes = findFileIndexes(session_.files(), b.file);
    if (indexes.empty()) {
        say("no file %s in this script\n", b.file.c_str());
        return false;
    }
    const size_t lines = session_.source(indexes[0]).size();
    if (static_cast<size_t>(b.line) > lines) {
        say("%s has %u lines\n", session_.fileName(indexes[0]).c_str(), unsigned(lines));
        return false;
    }
    // One slot for every index of the file: a file included twice has two.
    for (int file : indexes) {
        const int slot = session_.freeSlot();
        const int index = session_.lineIndexOn(file, b.line - 1);
        if (!session_.setSlot(slot, file, index)) {
            say("no free breakpoint slot\n");
            for (int s : b.slots)
                session_.clearSlot(s);
            b.slots.clear();
            return false;
        }
        b.slots.push_back(slot);
        b.files.push_back(file);
        b.indexes.push_back(index);
    }
    return true;
}

void CommandLine::setBreakpoint(const Command& c) {
    // The host evaluates a condition: one that does not inspect cannot.
    if (!c.expression.empty() && values_.support() == HostSupport::DoesNot) {
        say("no breakpoint with a condition: %s\n", values_.why().c_str());
        return;
    }
    const std::vector<int> indexes = findFileIndexes(session_.files(), c.file);
    for (const Breakpoint& b : breakpoints_) {
        if (!indexes.empty() && findFileIndexes(session_.files(), b.file) == indexes &&
            b.line == c.line) {
            say("breakpoint %d is already at %s:%d\n", b.number, b.file.c_str(), b.line);
            return;
        }
    }
    Breakpoint b{nextBreakpoint_, c.file, c.line, c.expression, {}, {}, {}};
    if (!place(b)) return;
    ++nextBreakpoint_;
    breakpoints_.push_back(b);
    say("breakpoint %d at %s", b.number, session_.position(b.files[0], b.indexes[0]).c_str());
    if (b.files.size() > 1) {
        say(" (in %u copies: files", unsigned(b.files.size()));
        for (int file : b.files)
            say(" %d", file);
        say(")");
    }
    say("\n");
    if (!b.condition.empty()) say("  stop only if %s\n", b.condition.c_str());
    const std::string text = kvotools::trimmedLine(session_.source(b.files[0])[c.line - 1]);
    if (!text.empty() && text[0] == '#') // no debug statement on such a line
        say("  note: a directive or include line never stops\n");
}

void CommandLine::deleteBreakpoint(int number) {
    for (size_t i = 0; i < breakpoints_.size(); ++i) {
        if (breakpoints_[i].number != number) continue;
        for (int s : breakpoints_[i].slots)
            session_.clearSlot(s);
        breakpoints_.erase(breakpoints_.begin() + static_cast<long>(i));
        say("deleted breakpoint %d\n", number);
        return;
    }
    say("no breakpoint %d\n", number);
}

void CommandLine::deleteAll() {
    session_.clearAllSlots();
    breakpoints_.clear();
    say("deleted all breakpoints\n");
}

void CommandLine::listBreakpoints() {
    if (breakpoints_.empty()) {
        say("no breakpoints\n");
        return;
    }
    for (const Breakpoint& b : breakpoints_) {
        say("  %d  %s:%d", b.number, b.file.c_str(), b.line);
        // What the channel holds, read back: slot, file index, line index.
        for (int s : b.slots) {
            const KvoBreakPointSlot slot = session_.readSlot(s);
            say("  [slot %d: file index %d, line index %d%s]", s, slot.file, slot.line,
                slot.enabled ? "" : ", off");
        }
        say("\n");
        if (!b.condition.empty()) say("        stop only if %s\n", b.condition.c_str());
    }
}

} // namespace kvodbg::cli
