// What the debugger reads from a script's lines without running it: the flow statements a
// step over or out of a subroutine needs (from the source copy NNN.as). It is text
// analysis: it knows the statements kvorun runs, nothing of the script's state.
#pragma once

#include <string>
#include <vector>

#include "common/text.h"

namespace kvodbg {

// The first reporting line at or after line, or -1.
int nextReportedLine(const std::vector<bool>& reported, int line);

// The flow statements of one source line.
struct LineFlow {
    std::string label;       // "*name" at the line's start: the name, lower-cased
    std::string gosubTarget; // a "gosub *name" on the line: the name, lower-cased
    bool returns = false;    // a "return" statement on the line
    bool idle = false;       // it does nothing: blank, a comment, a label alone
};

// The line in the ANSI code page (kvodbg's source copies) or in UTF-8 (the adapter's):
// a string's two-byte characters are skipped whole, and labels fold as names do.
LineFlow lineFlow(const std::string& line, unsigned codePage = kvotools::ansiCodePage());

// A whole script's flow: file index -> its lines' flow.
class ScriptFlow {
  public:
    void setFile(int file, const std::vector<std::string>& lines,
                 unsigned codePage = kvotools::ansiCodePage());
    const LineFlow& at(int file, int line) const;
    // Whether file:line lies in a subroutine: the nearest label at or above it in its file
    // is the target of some gosub of the script. A guess from the text; what it cannot see
    // (a goto into a subroutine's body, a subroutine without a label of its own) counts as
    // outside.
    bool insideSubroutine(int file, int line) const;
    // Whether a step from `from` that arrived at `to` entered a subroutine (from holds a
    // gosub, to is the label it names) or left one (from holds a return and to is not the
    // line after it).
    bool entered(int fromFile, int fromLine, int toFile, int toLine) const;
    bool returned(int fromFile, int fromLine, int toFile, int toLine) const;

  private:
    std::vector<std::vector<LineFlow>> files_;
};

} // namespace kvodbg
