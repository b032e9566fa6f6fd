// What the debugger's user types, one command a line: the commands and their arguments.
// A command is a verb (or its short form) and the rest of the line, which each verb reads
// in its own way: a place FILE:LINE may name a file with blanks, quoted or not; an
// expression is the rest of the line as typed, for the host to read in its own language.
#pragma once

#include <string>
#include <vector>

namespace kvodbg {

enum class CommandKind {
    Empty,   // a blank line
    Comment, // a line starting with #: echoed, nothing done
    Break,   // expression: its condition, or empty
    Delete,  // numbers: those breakpoints; none: all of them
    Clear,
    InfoBreakpoints,
    InfoException,
    InfoLocals,
    InfoVariables,
    InfoDisplay,
    Print,       // expression
    SetVariable, // name = expression
    Backtrace,
    Display,   // expression; empty: show every display now
    Undisplay, // numbers: those displays; none: all of them
    Run,
    Continue,
    Step,
    Next,
    Finish,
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
    std::string file;         // break, list: the file as typed (without quotes)
    int line = 0;             // break, list: counted from 1; 0 for list without a place
    int number = 0;           // sleep: milliseconds
    std::vector<int> numbers; // delete, undisplay: the numbers, from 1
    std::string expression;   // print, display, set var (the value), break (the condition)
    std::string name;         // set var: the variable
    std::string error;
};

Command parseCommand(const std::string& text);

// True for the commands that need the script stopped (paused, ended or at an exception).
bool needsStoppedScript(const Command& command);

// True for the commands that an empty line at a terminal repeats: those that let the
// script go on from a stop.
bool repeatsOnEmptyLine(const Command& command);

} // namespace kvodbg
