// What kvodbg's value commands show: print, set var, info variables, info locals, backtrace,
// the gosub level selected (frame, up, down, info frame) and the displays shown at each stop, as
// text made from what the paused host answers (values/host_values.h, which asks each list once a
// stop). Platform-free: positions are lines of the source, which the caller's placer names; the
// text is the host's (in kvodbg, the system's ANSI code page), which the caller writes in the
// terminal's character set. Every answer is whole lines; a question the host cannot answer is
// answered by why (with a host that does not inspect, "values are not shown: ..."), in one line.
// No control byte of the host's reaches the text as it is (values/value_text.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kvodbg/values/host_values.h"
#include "kvodbg/values/stack_frames.h"
#include "kvodbg/values/value_text.h"

namespace kvodbg {

struct Display {
    int number; // from 1, never used again in the session
    std::string expression;
};

class ValueCommands {
  public:
    // "main.as:5: mes 1" for a file index and a line of the source (from 0).
    using Placer = std::function<std::string(int file, int line)>;
    ValueCommands(HostValues& values, Placer place) : values_(values), place_(std::move(place)) {}

    // "spins * 2 = 12"; an array by its type and sizes, then its first elements ("a =
    // int(10) {1, 2, 0 <repeats 8 times>}"); what the host says when it refuses the
    // expression.
    std::string print(const std::string& expression);
    // ptype, whatis: "type = int", "type = double(3,4)".
    std::string typeOf(const std::string& expression);
    // "spins = 100": the variable's new value, which the next line sees.
    std::string setVariable(const std::string& name, const std::string& expression);
    // Every variable of the script by name with its type ("int spins = 6", an array as "int
    // a(10)"; all are global), then the open loops' cnt.
    std::string variables();
    // That the script has no local variables, then the open loops' cnt.
    std::string locals();
    // A frame for each gosub level, innermost first, the top one at file:line (a line of
    // the source), each caller at its gosub line; the main level last.
    std::string backtrace(int file, int line);

    // The gosub level the user looks at (frame, up, down), as backtrace numbers them: 0,
    // the current line's, at each stop.
    int selectedFrame() const { return selected_; }
    void resetFrame() { selected_ = 0; }
    // frame N (-1: the one selected): selects it and shows it as backtrace does, or why not.
    std::string frame(int number, int file, int line);
    // up N (by > 0, toward the main level; past it: the main level) or down N (by < 0).
    std::string moveFrame(int by, int file, int line);
    // info frame: the selected level, the one that called it and the one it called.
    std::string frameInfo(int file, int line);
    // The selected frame, for a stop at file:line (a line of the source); its index among
    // all the frames, and how many there are (1 where the host cannot tell its levels).
    StackFrame selected(int file, int line, size_t* count = nullptr);

    // Adds a display (shown at once when the script is paused). With a host known not to
    // inspect, none is added and why is said.
    std::string display(const std::string& expression, bool paused);
    // Deletes these displays; none: all of them.
    std::string undisplay(const std::vector<int>& numbers);
    std::string listDisplays() const;
    // At a stop, every display: "1: spins = 6", or "2: total / 0: division by zero". With a
    // host that does not inspect, why once, at the first stop that has displays.
    std::string showDisplays();
    // display alone: every display now, or that there are none.
    std::string showDisplaysNow();
    const std::vector<Display>& displays() const { return displays_; }

  private:
    HostValues& values_;
    Placer place_;
    std::vector<Display> displays_;
    int nextDisplay_ = 1;
    bool displaysOffTold_ = false; // why displays are not shown has been said

    int selected_ = 0;

    std::string shown(const Display& d);
    std::string frameText(const StackFrame& f);
    std::string frameLine(size_t index, const StackFrame& f);
    std::string valueText(const InspectResult<InspectValue>& r) const;
    // At most this many elements of an array are asked for and shown; a run of at least
    // kRepeatsShownOnce equal ones is said once (gdb's print elements and repeats).
    static constexpr uint32_t kPrintedElements = 200;
    static constexpr size_t kRepeatsShownOnce = 10;
    std::string elementsText(const std::string& expression, const std::string& dims);
    std::string loopLines();
};

} // namespace kvodbg
