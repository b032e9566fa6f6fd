// What the debugger's user types, one command a line: the commands and their arguments.
#pragma once

#include <string>
#include <vector>

namespace kvodbg {

enum class CommandKind {
    Empty,   // a blank line
    Comment, // a line starting with #: echoed, nothing done
    Break,
    Delete,
    Clear,
    InfoBreakpoints,
    InfoException,
    Run,
    Continue,
    Step,
    Pause,
    Where,
    List,
    Sleep,
    Help,
    Quit,
    Invalid // error says why
};

struct Command {
    CommandKind kind = CommandKind::Empty;
    std::string file; // break, list: the file as typed
    int line = 0;     // break, list: counted from 1; 0 for list without a place
    int number = 0;   // delete: the breakpoint's number; sleep: milliseconds
    std::string error;
};

Command parseCommand(const std::string& text);

// True for the commands that need the script stopped (paused, ended or at an exception).
bool needsStoppedScript(const Command& command);

} // namespace kvodbg
