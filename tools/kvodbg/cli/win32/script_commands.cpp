// The commands about the script itself: run (again), continue and the steps, list, and the
// commands that show or change its values.
#include "kvodbg/cli/win32/command_loop.h"

#include "kvodbg/cli/win32/terminal_output.h"
#include "kvodbg/session/file_names.h"

namespace kvodbg::cli {

std::string baseName(const std::string& path) {
    const size_t slash = kvotools::findLastChar(path, "/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void CommandLine::start() {
    const bool over = session_.phase() == Phase::Ended || session_.phase() == Phase::Faulted;
    if (session_.launched() && over && !restart()) return;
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

// A script that has ended (or raised an exception, which ends it) starts again from a
// fresh copy of its files (they may have been changed meanwhile), with the breakpoints
// set again in the new channel.
bool CommandLine::restart() {
    session_.finish();
    showHostOutput(false);
    session_.removeOutDir();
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
        if (place(breakpoints_[i])) {
            ++i;
            continue;
        }
        say("  so breakpoint %d is deleted\n", breakpoints_[i].number);
        breakpoints_.erase(breakpoints_.begin() + static_cast<long>(i));
    }
    return true;
}

// continue (kind null), step, next or finish.
void CommandLine::resume(const StepKind* kind) {
    if (session_.phase() == Phase::NotStarted) {
        say("the script has not been started (run starts it)\n");
        return;
    }
    if (session_.phase() == Phase::Ended) {
        say("the script has ended (run starts it again)\n");
        return;
    }
    if (session_.phase() == Phase::Faulted) {
        say("the script has raised an exception (run starts it again)\n");
        return;
    }
    const int file = session_.last().file;
    const int line = session_.copyLine(file, session_.last().line);
    bool step = kind != nullptr;
    // The host's gosub levels where it tells them, else the script's text, say where a
    // next or finish begins (as in the adapter).
    const int depth = step && *kind != StepKind::In ? values_.depth() : -1;
    const bool inside = depth >= 0 ? depth > 0 : flow_.insideSubroutine(file, line);
    if (step && *kind == StepKind::Out && !inside) {
        say("not in a subroutine: finish goes on as continue does\n");
        step = false;
    }
    stepping_ = step;
    if (step) {
        stepKind_ = *kind;
        stepper_.begin(file, line, depth);
    }
    values_.forget();
    if (session_.resume(step) == KVO_NOT_PAUSED) {
        stepping_ = false;
        say("the script is not paused\n");
    } else {
        interruptPending_ = false;
    }
}

void CommandLine::list(const Command& c) {
    const bool started = session_.phase() != Phase::NotStarted && session_.last().file >= 0;
    const int currentFile = started ? session_.last().file : -1;
    const int currentLine = started ? session_.copyLine(currentFile, session_.last().line) : -1;
    int file = currentFile, line = currentLine;
    if (c.line > 0) {
        const std::vector<int> indexes = findFileIndexes(session_.files(), c.file);
        if (indexes.empty()) {
            say("no file %s in this script\n", c.file.c_str());
            return;
        }
        file = indexes[0];
        line = c.line - 1;
        const size_t count = session_.source(file).size();
        if (static_cast<size_t>(c.line) > count) {
            say("%s has %u lines\n", session_.fileName(file).c_str(), unsigned(count));
            return;
        }
    } else if (file < 0) {
        say("no line has run yet\n");
        return;
    }
    // => where the script stands, > the line asked for (when it is another).
    const bool sameFile = currentFile >= 0 && pathKey(session_.fileName(currentFile)) ==
                                                  pathKey(session_.fileName(file));
    const std::vector<std::string>& lines = session_.source(file);
    const int first = line > 4 ? line - 4 : 0;
    const int end =
        line + 5 < static_cast<int>(lines.size()) ? line + 5 : static_cast<int>(lines.size());
    for (int i = first; i < end; ++i) {
        const char* mark = sameFile && i == currentLine ? "=>" : i == line ? " >" : "  ";
        say("%s%4d  %s\n", mark, i + 1, lines[i].c_str());
    }
}

// Values come from the host while it runs the script; before the start and after the
// end there is none to ask.
bool CommandLine::valuesReadable() {
    if (session_.phase() == Phase::NotStarted) {
        say("the script has not been started (run starts it)\n");
        return false;
    }
    if (session_.phase() == Phase::Ended) {
        say("the script has ended: its values are gone (run starts it again)\n");
        return false;
    }
    return true;
}

// The commands that show or change the script's values (../value_commands.h).
void CommandLine::valueCommand(const Command& c) {
    switch (c.kind) {
    case CommandKind::Display:
        if (!c.expression.empty())
            write(valueCommands_.display(c.expression, session_.phase() == Phase::Paused));
        else if (valueCommands_.displays().empty() || valuesReadable())
            write(valueCommands_.showDisplaysNow());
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
        return;
    case CommandKind::SetVariable:
        write(valueCommands_.setVariable(c.name, c.expression));
        return;
    case CommandKind::InfoVariables:
        write(valueCommands_.variables());
        return;
    case CommandKind::InfoLocals:
        write(valueCommands_.locals());
        return;
    case CommandKind::Backtrace: {
        const int file = session_.last().file;
        if (file < 0) {
            say("no line has run yet\n");
            return;
        }
        write(valueCommands_.backtrace(file, session_.copyLine(file, session_.last().line)));
        return;
    }
    default:
        return;
    }
}

} // namespace kvodbg::cli
