// What the debugger's user types, one command a line, and the small text helpers the
// debugger needs: the encoder's file list, file names as the user gives them, source lines.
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

// The encoder's file list ("name\r\n" per file) as names; entry k names file index k.
std::vector<std::string> parseFileList(const char* list);

// The file indexes whose entry is the given name, compared without regard to ASCII case,
// with / and \ alike; a name without a directory also matches an entry's last part.
std::vector<int> findFileIndexes(const std::vector<std::string>& files, const std::string& name);

// A source line as the user reads it in a report: leading blanks dropped.
std::string trimmedLine(const std::string& line);

} // namespace kvodbg
