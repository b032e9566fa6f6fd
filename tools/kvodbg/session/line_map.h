// Where each line index of one instrumented file stands among the lines of its source copy.
//
// The rewriter numbers reads, not lines: a line of more than 1999 bytes is read in pieces
// that each get an index of their own, and a NUL byte ends a piece, so that the rest of that
// line is lost and the next piece continues the same line of the copy. Counting line ends
// therefore says nothing about where an index stands. The instrumented file says it: its
// lines are the copy's lines one for one, and each line carries the `_d F,L` markers of the
// pieces it was written from. Directive and include pieces carry none and take the next
// index.
#pragma once

#include <string>
#include <vector>

namespace kvodbg {

class LineMap {
  public:
    LineMap() = default;

    // From the text of the instrumented file NNN.ds of file index `file`.
    static LineMap fromInstrumented(int file, const std::string& instrumented);

    // The copy's line (from 0) that holds a line index, or -1 when no line does.
    int lineOf(int index) const;
    // The first line index on a copy line (from 0), or -1 when the line has none.
    int firstIndexOn(int line) const;
    // The first index on a copy line that carries a debug statement (the host reports it),
    // or -1: a breakpoint on that line takes it, and a line without one does not report.
    int firstReportedOn(int line) const;
    // The number of lines of the instrumented file, which match the copy's.
    int lineCount() const { return static_cast<int>(firstIndex_.size()); }
    // The first copy line (from 0) that holds more than one index, or -1.
    int firstSharedLine() const;

  private:
    std::vector<int> lineOfIndex_; // by line index
    std::vector<int> firstIndex_;  // by copy line; -1 for none
    std::vector<int> firstMarked_; // by copy line; -1 for none
};

} // namespace kvodbg
