// The commands about the script itself: run (again), kill, continue and the steps, list,
// the gosub level looked at, and the commands that show or change its values.
#include "kvodbg/cli/win32/command_loop.h"

#include "common/text.h"

#include "kvodbg/cli/win32/terminal_output.h"
#include "kvodbg/session/file_names.h"

namespace kvodbg::cli {

std::string baseName(const std::string& path) {
    const size_t slash = kvotools::findLastChar(path, "/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool CommandLine::stopped() const {
    return session_.phase() == Phase::Paused;
}

// run: a script that runs, is paused or has ended (or raised an exception, which ends it)
// starts again from its beginning.
void CommandLine::start() {
    if (session_.phase() != Phase::NotStarted && !restart()) return;
    sendActions(); // the host's from its first line on (a host of version 1 reads none)
    std::string error;
    // The host writes into our pipe (from the start on, so nothing is lost).
    const bool redirected = catchHostOutput_ && hostOutput_.redirect();
    const bool launched = session_.launch(error);
    if (redirected) hostOutput_.restore();
    if (!launched) {
        say(session_.launched() ? "%s\n" : "kvodbg: %s\n", error.c_str());
        return;
    }
    say("started %s\n", baseName(session_.options().script).c_str());
}

// The script starts again from a fresh copy of its files (they may have been changed
// meanwhile), with the breakpoints set again in the new channel; a host still running
// ends first.
bool CommandLine::restart() {
    session_.finish();
    showHostOutput(false);
    session_.removeOutDir();
    stepping_ = pauseAsked_ = interruptPending_ = awaitingEnd_ = endedAtException_ = false;
    faultHeld_ = false;
    std::string error;
    if (!session_.prepare(error)) {
        say("kvodbg: %s\n", error.c_str());
        session_.finish();
        return false;
    }
    for (const std::string& warning : session_.warnings())
        say("warning: %s\n", warning.c_str());
    prepared();
    values_.reset(); // another host process: whether it inspects is learnt again
    for (size_t i = 0; i < breakpoints_.size();) {
        breakpoints_[i].hits = breakpoints_[i].hostBase = 0; // counted by run
        if (place(breakpoints_[i], false)) {
            ++i;
            continue;
        }
        say("  so breakpoint %d is deleted\n", breakpoints_[i].number);
        breakpoints_.erase(breakpoints_.begin() + static_cast<long>(i));
    }
    return true;
}

// kill: the host ends, the breakpoints stay; run starts the script again.
void CommandLine::kill() {
    session_.finish();
    showHostOutput(false);
    stepping_ = pauseAsked_ = interruptPending_ = awaitingEnd_ = faultHeld_ = false;
    say("the script is killed (run starts it again)\n");
}

// continue, step, next, until or finish: only from a stop.
void CommandLine::resume(const Command& c) {
    switch (session_.phase()) {
    case Phase::NotStarted:
        say("the script has not been started (run starts it)\n");
        return;
    case Phase::Ended:
        say("the script has ended (run starts it again)\n");
        return;
    case Phase::Faulted:
        if (faultHeld_ && c.kind == CommandKind::Continue) {
            // The host holds its faulting line: let go, it ends of it (told before the
            // prompt comes back).
            faultHeld_ = false;
            values_.forget();
            session_.resume(false);
            awaitingEnd_ = true;
            faultedAt_ = GetTickCount();
            return;
        }
        say(faultHeld_ ? "the script has raised an exception: continue lets it end\n"
                       : "the script has raised an exception (run starts it again)\n");
        return;
    default:
        break;
    }
    switch (c.kind) {
    case CommandKind::Continue:
        continueFrom(c.count);
        return;
    case CommandKind::Step:
        step(StepKind::In, c.count, c);
        return;
    case CommandKind::Next:
        step(StepKind::Over, c.count, c);
        return;
    case CommandKind::Until:
        step(StepKind::Until, 1, c);
        return;
    default:
        step(StepKind::Out, 1, c);
        return;
    }
}

// continue N passes the breakpoint the script stopped at N-1 times more.
void CommandLine::continueFrom(int count) {
    if (count > 1) {
        Breakpoint* b = findBreakpoint(stoppedAt_);
        if (b) {
            b->ignore = count - 1;
            say("will pass %s %d %d more time%s\n", b->watch ? "watchpoint" : "breakpoint",
                b->number, count - 1, count == 2 ? "" : "s");
            // A host that takes actions passes them itself, with no pause.
            if (!b->watch && hostDecides(*b) && !b->byHost) {
                unplace(*b);
                b->hostBase = b->hits;
                place(*b, true);
            }
            if (b->byHost) sendActions();
        } else {
            say("not stopped at a breakpoint: the count is not used\n");
        }
    }
    values_.forget();
    if (session_.resume(false) == KVO_NOT_PAUSED)
        say("the script is not paused\n");
    else
        interruptPending_ = false;
}

// A step of any kind. The host's gosub levels where it tells them, else the script's text,
// say where a next, until or finish begins (as in the adapter); finish runs out of the
// level selected (frame, up), and not out of the main level.
bool CommandLine::step(StepKind kind, int count, const Command& c) {
    const int file = session_.last().file;
    const int line = session_.copyLine(file, session_.last().line);
    const int depth = kind != StepKind::In ? values_.depth() : -1;
    int levelsUp = 0;
    if (kind == StepKind::Out) {
        size_t frames = 0;
        const StackFrame from = valueCommands_.selected(file, line, &frames);
        levelsUp = valueCommands_.selectedFrame();
        const bool inside = depth >= 0 ? levelsUp < depth : flow_.insideSubroutine(file, line);
        if (!inside) {
            say("\"finish\" not meaningful in the outermost level: no subroutine to return "
                "from\n");
            return false;
        }
        say("run till exit from #%d  %s at %s\n", levelsUp,
            from.label.empty() ? "main" : from.label.c_str(),
            session_.linePosition(from.file, from.line).c_str());
    }
    stepper_.begin(file, line, depth, levelsUp);
    if (kind == StepKind::Until && c.line > 0) {
        const int target = fileOf(c);
        if (target < 0) return false;
        if (static_cast<size_t>(c.line) > session_.source(target).size()) {
            say("%s has %u lines\n", session_.fileName(target).c_str(),
                unsigned(session_.source(target).size()));
            return false;
        }
        stepper_.target(target, c.line - 1);
    }
    stepping_ = true;
    stepKind_ = kind;
    stepsLeft_ = count;
    values_.forget();
    if (session_.resume(true) == KVO_NOT_PAUSED) {
        stepping_ = false;
        say("the script is not paused\n");
        return false;
    }
    interruptPending_ = false;
    return true;
}

// The file index a command's place names: its FILE, or with a LINE alone the current
// file; -1 (said) when it is no file of the script.
int CommandLine::fileOf(const Command& c) {
    if (c.file.empty()) return listFile_;
    const std::vector<int> indexes = findFileIndexes(session_.files(), c.file);
    if (indexes.empty()) {
        say("no file %s in this script\n", c.file.c_str());
        return -1;
    }
    return indexes[0];
}

// list: ten lines around a line asked for, around where the script stands (or the level
// selected), or the ten after the last list.
void CommandLine::list(const Command& c) {
    if (c.line > 0) {
        const int file = fileOf(c);
        if (file < 0) return;
        const size_t count = session_.source(file).size();
        if (static_cast<size_t>(c.line) > count) {
            say("%s has %u lines\n", session_.fileName(file).c_str(), unsigned(count));
            return;
        }
        listLines(file, c.line - 1 - 5, c.line - 1);
        return;
    }
    if (listNext_ >= 0) {
        const size_t count = session_.source(listFile_).size();
        if (static_cast<size_t>(listNext_) >= count) {
            say("line %d is past the end: %s has %u lines\n", listNext_ + 1,
                session_.fileName(listFile_).c_str(), unsigned(count));
            return;
        }
        listLines(listFile_, listNext_, -1);
        return;
    }
    if (listCentre_ < 0 && session_.phase() != Phase::NotStarted && session_.last().file < 0) {
        say("no line has run yet\n");
        return;
    }
    // Before the start, the main script's first lines.
    listLines(listFile_, listCentre_ < 0 ? 0 : listCentre_ - 5, -1);
}

// Ten lines of a file from first (from 0; less than 0: from its start). => marks where the
// script stands, > the line asked for (when it is another).
void CommandLine::listLines(int file, int first, int asked) {
    const std::vector<std::string>& lines = session_.source(file);
    const bool started = stopped() || session_.phase() == Phase::Faulted;
    const int currentFile = started ? session_.last().file : -1;
    const int currentLine = started ? session_.copyLine(currentFile, session_.last().line) : -1;
    const bool sameFile = currentFile >= 0 && pathKey(session_.fileName(currentFile)) ==
                                                  pathKey(session_.fileName(file));
    if (first < 0) first = 0;
    const int end =
        first + 10 < static_cast<int>(lines.size()) ? first + 10 : static_cast<int>(lines.size());
    for (int i = first; i < end; ++i) {
        const char* mark = sameFile && i == currentLine ? "=>" : i == asked ? " >" : "  ";
        say("%s%4d  %s\n", mark, i + 1, lines[static_cast<size_t>(i)].c_str());
    }
    listFile_ = file;
    listNext_ = end;
}

// frame, up, down, info frame: which gosub level list, finish and info frame look at.
void CommandLine::frameCommand(const Command& c) {
    if (!valuesReadable()) return;
    const int file = session_.last().file;
    if (file < 0) {
        say("no line has run yet\n");
        return;
    }
    const int line = session_.copyLine(file, session_.last().line);
    const int before = valueCommands_.selectedFrame();
    switch (c.kind) {
    case CommandKind::Up:
        write(valueCommands_.moveFrame(c.count, file, line));
        break;
    case CommandKind::Down:
        write(valueCommands_.moveFrame(-c.count, file, line));
        break;
    case CommandKind::Frame:
        write(valueCommands_.frame(c.frame, file, line));
        break;
    default:
        write(valueCommands_.frameInfo(file, line));
        return;
    }
    if (valueCommands_.selectedFrame() != before || c.kind == CommandKind::Frame)
        centreOnSelected();
}

// list looks around the selected level's line from now on.
void CommandLine::centreOnSelected() {
    const int file = session_.last().file;
    const StackFrame f =
        valueCommands_.selected(file, session_.copyLine(file, session_.last().line));
    if (f.file < 0 || f.line < 0) return;
    listFile_ = f.file;
    listCentre_ = f.line;
    listNext_ = -1;
}

// Values come from the host while it runs the script; before the start and after the
// end there is none to ask.
bool CommandLine::valuesReadable() {
    if (session_.phase() == Phase::NotStarted) {
        say("the script has not been started (run starts it)\n");
        return false;
    }
    if (session_.phase() == Phase::Ended) {
        say(endedAtException_
                ? "the script has ended of its exception: its values are gone (run starts it "
                  "again)\n"
                : "the script has ended: its values are gone (run starts it again)\n");
        return false;
    }
    return true;
}

// The commands that show or change the script's values (../value_commands.h).
void CommandLine::valueCommand(const Command& c) {
    switch (c.kind) {
    case CommandKind::Display:
        if (!c.expression.empty()) {
            if (parses(c.expression)) write(valueCommands_.display(c.expression, stopped()));
        } else if (valueCommands_.displays().empty() || valuesReadable()) {
            write(valueCommands_.showDisplaysNow());
        }
        return;
    case CommandKind::Undisplay:
        write(valueCommands_.undisplay(c.numbers));
        return;
    case CommandKind::InfoDisplay:
        write(valueCommands_.listDisplays());
        return;
    default:
        break;
    }
    if (!valuesReadable()) return;
    switch (c.kind) {
    case CommandKind::Print:
        write(valueCommands_.print(c.expression));
        break;
    case CommandKind::Ptype:
    case CommandKind::Whatis:
        write(valueCommands_.typeOf(c.expression));
        break;
    case CommandKind::SetVariable:
        write(valueCommands_.setVariable(c.name, c.expression));
        break;
    case CommandKind::InfoVariables:
        write(valueCommands_.variables());
        break;
    case CommandKind::InfoLocals:
        write(valueCommands_.locals());
        break;
    case CommandKind::Backtrace: {
        const int file = session_.last().file;
        if (file < 0) {
            say("no line has run yet\n");
            return;
        }
        write(valueCommands_.backtrace(file, session_.copyLine(file, session_.last().line)));
        break;
    }
    default:
        return;
    }
    // A list the host cut is said as the adapter says it, once a stop.
    write(values_.takeCutNotice());
}

} // namespace kvodbg::cli
