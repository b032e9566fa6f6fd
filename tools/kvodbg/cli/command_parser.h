// What the debugger's user types, one command a line: the commands and their arguments.
// A command is a verb (or its short form) and the rest of the line, which each verb reads
// in its own way: a place FILE:LINE may name a file with blanks, quoted or not, or be a
// LINE alone (of the current file); an expression is the rest of the line as typed, for the
// host to read in its own language.
#pragma once

#include <string>
#include <vector>

namespace kvodbg {

enum class CommandKind {
    Empty,   // a blank line
    Comment, // a line starting with #: echoed, nothing done
    Break,   // a place; expression: its condition, or empty; temporary for tbreak
    Delete,  // numbers: those breakpoints; none: all of them
    Clear,
    Enable,    // numbers: those breakpoints; none: all of them
    Disable,   // the same
    Condition, // numbers[0]: the breakpoint; expression: its new condition, empty: none
    InfoBreakpoints,
    InfoException,
    InfoLocals,
    InfoVariables,
    InfoDisplay,
    InfoFrame,
    InfoWatchpoints,
    Watch,       // expression: a watchpoint on it
    Print,       // expression
    Ptype,       // expression: its type
    Whatis,      // the same
    SetVariable, // name = expression
    Backtrace,
    Up,        // count: levels up (toward the main level)
    Down,      // count: levels down
    Frame,     // frame: the level to select; -1: show the selected one
    Display,   // expression; empty: show every display now
    Undisplay, // numbers: those displays; none: all of them
    Run,
    Kill,
    Continue, // count: N ignores the breakpoint stopped at N-1 more times
    Step,     // count: how many steps
    Next,     // count: how many
    Finish,
    Until, // a place, or none (line 0): the next line past this one at this level
    Pause,
    Where,
    List, // a place (line 0: where it stands, or on from the last list)
    Sleep,
    Help, // topic: a command's name, or empty: all of them
    Quit,
    Invalid // error says why
};

struct Command {
    CommandKind kind = CommandKind::Empty;
    std::string file;         // break, list, until: the file as typed (without quotes); empty
                              // with a line: the current file
    int line = 0;             // break, list, until: counted from 1; 0 for no place
    int number = 0;           // sleep: milliseconds
    int count = 1;            // step, next, continue, up, down: N (1 when not given)
    int frame = -1;           // frame N
    bool temporary = false;   // tbreak
    std::vector<int> numbers; // delete, undisplay, enable, disable, condition: from 1
    std::string expression;   // print, display, set var (the value), break (the condition)
    std::string name;         // set var: the variable, or one element of an array ("a(2)")
    std::string topic;        // help: the command asked about
    std::string error;
};

Command parseCommand(const std::string& text);

// True for the commands that need the script stopped (paused, ended or at an exception).
bool needsStoppedScript(const Command& command);

// What an empty line at a terminal repeats after this command (Empty: nothing): a command
// that lets the script go on from a stop, as it was typed; a list, which goes on.
Command repeatedOnEmptyLine(const Command& command);

// The name of every verb, in the order help lists them (short forms apart).
std::vector<std::string> verbNames();

} // namespace kvodbg
