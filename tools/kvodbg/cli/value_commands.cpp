/*
 * Builds the text of the value, frame and display commands from what values_ answers. Each answer
 * carries an outcome: a Cut one is shown as far as it goes with its message added, while another
 * failure gives its message where the value would stand. The frame commands rebuild their list
 * from the gosub stack and the stop's position on each call, so selected_ is just an index to be
 * checked against the list of the moment. Displays are kept as expressions and handed to evaluate
 * again whenever they are shown.
 */
#include "kvodbg/cli/value_commands.h"

#include "kvodbg/values/stack_frames.h"
#include "kvodbg/values/value_text.h"

namespace kvodbg {
namespace {

// A Cut answer still holds the part of the value that came through, so it is shown rather than
// replaced by its message.
bool usable(const InspectResult<InspectValue>& r) {
    return r.ok() || r.outcome == InspectOutcome::Cut;
}

} // namespace

// A value as it is shown, and what a cut one lacks.
std::string ValueCommands::valueText(const InspectResult<InspectValue>& r) const {
    std::string text = shownValue(r.value);
    if (r.outcome == InspectOutcome::Cut) text += "... (" + r.message + ")";
    return text;
}

// The answer is held in r, the method's own object, so it outlives forgetValues. An array takes a
// second question: elementsText asks for the elements by the same expression, after the values
// were forgotten. A Cut array does not go that way and is written by valueText.
std::string ValueCommands::print(const std::string& expression) {
    const InspectResult<InspectValue> r = values_.evaluate(expression);
    // What a command runs may change values in some hosts' languages.
    values_.forgetValues();
    if (!usable(r)) return r.message + "\n";
    if (r.ok() && r.value.isArray())
        return expression + " = " + arrayText(r.value.type, r.value.dims) + " " +
               elementsText(expression, r.value.dims) + "\n";
    return expression + " = " + valueText(r) + "\n";
}

// An array's first elements as gdb writes them: "{1, 2, 0 <repeats 8 times>}", a run of ten or
// more equal ones said once, and "..." where the array has more than print shows.
std::string ValueCommands::elementsText(const std::string& expression, const std::string& dims) {
    const uint32_t total = elementCount(dims);
    const uint32_t shown =
        total < kPrintedElements ? static_cast<uint32_t>(total) : kPrintedElements;
    // An array without elements is answered here, so the host is never asked for a range of none.
    if (shown == 0) return "{}";
    const InspectResult<std::vector<ArrayElement>> got = values_.elements(expression, 0, shown);
    if (!got.ok() && got.outcome != InspectOutcome::Cut)
        return "(its elements are not shown: " + got.message + ")";
    std::vector<std::string> texts;
    for (const ArrayElement& e : got.value)
        texts.push_back(shownValue({e.type, e.value}));
    std::string text = "{";
    // i stands on the first element not yet written. With 1, 2 and ten zeros the runs are 1, 1 and
    // 10, which gives "{1, 2, 0 <repeats 10 times>}". Equality is that of the shown texts, not of
    // the raw values.
    for (size_t i = 0; i < texts.size();) {
        size_t run = 1;
        while (i + run < texts.size() && texts[i + run] == texts[i])
            ++run;
        if (i > 0) text += ", ";
        if (run >= kRepeatsShownOnce) {
            text += texts[i] + " <repeats " + std::to_string(run) + " times>";
            i += run;
        } else {
            // A shorter run is written one element at a time. The count starts again at the next
            // element and can only be smaller, so nine equal elements never turn into a repeat
            // halfway.
            text += texts[i];
            ++i;
        }
    }
    // Compares with the whole array, not with the number asked for, so both the print limit and a
    // cut answer leave the dots: of 1000 elements 200 are taken and ", ..." follows. With no
    // element written there is nothing for a comma to follow.
    if (texts.size() < total) text += texts.empty() ? "..." : ", ...";
    if (got.outcome == InspectOutcome::Cut) text += " (" + got.message + ")";
    return text + "}";
}

// The expression is evaluated in full just to learn its type, so the values are forgotten here for
// the same reason as in print.
std::string ValueCommands::typeOf(const std::string& expression) {
    const InspectResult<InspectValue> r = values_.evaluate(expression);
    values_.forgetValues();
    if (!usable(r)) return r.message + "\n";
    const std::string type =
        r.value.isArray() ? arrayText(r.value.type, r.value.dims) : shownText(r.value.type);
    return "type = " + type + "\n";
}

std::string ValueCommands::setVariable(const std::string& name, const std::string& expression) {
    const InspectResult<InspectValue> r = values_.assign(name, expression);
    if (!usable(r)) return r.message + "\n";
    // Shows the value from the answer to assign, not the expression as typed.
    return name + " = " + valueText(r) + "\n";
}

std::string ValueCommands::variables() {
    const InspectResult<std::vector<HostVariable>>& globals = values_.globals();
    if (!globals.ok() && globals.outcome != InspectOutcome::Cut) return globals.message + "\n";
    std::string text;
    if (globals.value.empty()) text = "the script has set no variables yet\n";
    // As the language declares them: the type first, an array with its sizes.
    for (const HostVariable& v : globals.value) {
        // Arrays are listed by their sizes alone; their elements are not asked for here.
        if (!v.dims.empty())
            text += shownText(v.type) + " " + shownText(v.name) + "(" + shownText(v.dims) + ")\n";
        else
            text += shownText(v.type) + " " + shownText(v.name) + " = " +
                    shownValue({v.type, v.value}) + "\n";
    }
    if (globals.outcome == InspectOutcome::Cut) text += "... (" + globals.message + ")\n";
    const InspectResult<std::vector<LoopCounter>>& loops = values_.loops();
    // The loops are left out only when the host answered and none is open. A failed answer still
    // goes to loopLines, which says why they are not known.
    if (!loops.value.empty() || !loops.ok()) text += loopLines();
    return text;
}

std::string ValueCommands::locals() {
    const InspectResult<std::vector<LoopCounter>>& loops = values_.loops();
    // Without a host its message is the whole answer. Other failures keep the sentence about
    // global variables, and loopLines adds the reason after it.
    if (loops.outcome == InspectOutcome::NoHost) return loops.message + "\n";
    return "no local variables: the script's variables are all global (info variables lists "
           "them)\n" +
           loopLines();
}

// The open loops' counters, outermost first, as the adapter's Loops scope has them.
std::string ValueCommands::loopLines() {
    const InspectResult<std::vector<LoopCounter>>& loops = values_.loops();
    if (!loops.ok() && loops.outcome != InspectOutcome::Cut)
        return "the open loops are not known: " + loops.message + "\n";
    // An empty list proves that no loop is open only when the answer is complete; an empty Cut one
    // goes on to the heading and the cut message.
    if (loops.value.empty() && loops.ok()) return "no repeat loop is open\n";
    std::string text = "open repeat loops, outermost first:\n";
    for (const LoopCounter& l : loops.value) {
        text += "  cnt = " + std::to_string(l.counter) + " in ";
        // A negative file or line means the loop's place is not known. The loop is then named by
        // its limit, as in "cnt = 3 in repeat 10", or by "repeat" alone when the limit is negative
        // too.
        if (l.file >= 0 && l.line >= 0)
            text += place_(l.file, l.line);
        else
            text += l.limit >= 0 ? "repeat " + std::to_string(l.limit) : std::string("repeat");
        text += "\n";
    }
    if (loops.outcome == InspectOutcome::Cut) text += "  ... (" + loops.message + ")\n";
    return text;
}

std::string ValueCommands::frameText(const StackFrame& f) {
    // A missing frame stands for levels that could not be listed, and its label holds the text to
    // show, so it must be caught before the label is taken for a gosub's.
    if (f.missing) return "... (" + f.label + ")\n";
    return (f.label.empty() ? "main" : f.label) + " at " +
           (f.file >= 0 && f.line >= 0 ? place_(f.file, f.line)
                                       : std::string("a place the host does not know")) +
           "\n";
}

std::string ValueCommands::frameLine(size_t index, const StackFrame& f) {
    return "#" + std::to_string(index) + "  " + frameText(f);
}

std::string ValueCommands::backtrace(int file, int line) {
    const InspectResult<std::vector<GosubLevel>>& levels = values_.gosubStack();
    // The top line needs only the caller's position, so it is shown even when the host cannot tell
    // its levels.
    if (!levels.ok() && levels.outcome != InspectOutcome::Cut)
        return "#0  " + place_(file, line) + "\n" + levels.message + "\n";
    std::string text;
    const std::vector<StackFrame> frames = stackFrames(levels, file, line);
    for (size_t i = 0; i < frames.size(); ++i)
        text += frameLine(i, frames[i]);
    return text;
}

StackFrame ValueCommands::selected(int file, int line, size_t* count) {
    const std::vector<StackFrame> frames = stackFrames(values_.gosubStack(), file, line);
    if (count) *count = frames.size();
    // An index left from a deeper stack falls back to the current line's level, but selected_
    // itself stays as it was; frame is what writes the correction back. Reading frames[0] relies
    // on stackFrames giving at least one frame.
    const size_t at = static_cast<size_t>(selected_) < frames.size() ? selected_ : 0;
    return frames[at];
}

std::string ValueCommands::frame(int number, int file, int line) {
    const InspectResult<std::vector<GosubLevel>>& levels = values_.gosubStack();
    const std::vector<StackFrame> frames = stackFrames(levels, file, line);
    // The number is checked before selected_ changes, so a refused one leaves the selection alone.
    // If the levels are not fully known, the host's message is given instead of a claim that the
    // level does not exist.
    if (number >= 0 && static_cast<size_t>(number) >= frames.size()) {
        if (!levels.ok()) return levels.message + "\n";
        return "no gosub level " + std::to_string(number) + " (bt lists them)\n";
    }
    if (number >= 0) selected_ = number;
    if (static_cast<size_t>(selected_) >= frames.size()) selected_ = 0;
    return frameLine(selected_, frames[selected_]);
}

std::string ValueCommands::moveFrame(int by, int file, int line) {
    const InspectResult<std::vector<GosubLevel>>& levels = values_.gosubStack();
    const int count = static_cast<int>(stackFrames(levels, file, line).size());
    if (by > 0 && selected_ + 1 >= count)
        return levels.ok() ? "the main level is selected: there is none above it\n"
                           : levels.message + "\n";
    if (by < 0 && selected_ == 0)
        return "the current line's level is selected: there is none below it\n";
    // A move too far stops at the end: with 4 frames and level 1 selected, up 5 makes 6 and
    // selects 3, and down 5 makes -4 and selects 0.
    const long to = static_cast<long>(selected_) + by;
    return frame(to < 0 ? 0 : to >= count ? count - 1 : static_cast<int>(to), file, line);
}

std::string ValueCommands::frameInfo(int file, int line) {
    const InspectResult<std::vector<GosubLevel>>& levels = values_.gosubStack();
    const std::vector<StackFrame> frames = stackFrames(levels, file, line);
    const size_t at = static_cast<size_t>(selected_) < frames.size() ? selected_ : 0;
    const StackFrame& f = frames[at];
    std::string text = "gosub level " + std::to_string(at) + ": " + frameText(f);
    // The neighbours and the number of levels are told only from a complete stack; otherwise the
    // host's message ends the answer.
    if (!levels.ok()) return text + levels.message + "\n";
    text += at + 1 < frames.size() ? " called by " + frameLine(at + 1, frames[at + 1])
                                   : std::string(" the main level: called by none\n");
    if (at > 0) text += " caller of " + frameLine(at - 1, frames[at - 1]);
    // The last frame is the main level, which no gosub opened, so it is not counted: 3 frames are
    // "2 gosub levels", 2 frames "1 gosub level".
    text += " " + std::to_string(frames.size() - 1) + " gosub level" +
            (frames.size() == 2 ? "" : "s") + " open at this stop\n";
    return text;
}

std::string ValueCommands::shown(const Display& d) {
    const InspectResult<InspectValue> r = values_.evaluate(d.expression);
    const std::string head = std::to_string(d.number) + ": " + d.expression;
    return usable(r) ? head + " = " + valueText(r) + "\n" : head + ": " + r.message + "\n";
}

std::string ValueCommands::display(const std::string& expression, bool paused) {
    // Only a host known not to inspect is refused, and before a number is used up. While support
    // is still unknown the display is added.
    if (values_.support() == HostSupport::DoesNot) return values_.why() + "\n";
    displays_.push_back({nextDisplay_++, expression});
    const Display& d = displays_.back();
    if (paused) return shown(d);
    return std::to_string(d.number) + ": " + d.expression + " (shown at each stop)\n";
}

std::string ValueCommands::undisplay(const std::vector<int>& numbers) {
    if (numbers.empty()) {
        if (displays_.empty()) return "no displays\n";
        displays_.clear();
        return "deleted all displays\n";
    }
    std::string text;
    for (int n : numbers) {
        bool found = false;
        // The search ends at the first match, so the index is not used again after erase has moved
        // the later displays down. A number given twice is reported as deleted, then as "no
        // display".
        for (size_t i = 0; i < displays_.size() && !found; ++i) {
            if (displays_[i].number != n) continue;
            displays_.erase(displays_.begin() + static_cast<long>(i));
            found = true;
        }
        text += (found ? "deleted display " : "no display ") + std::to_string(n) + "\n";
    }
    return text;
}

std::string ValueCommands::listDisplays() const {
    if (displays_.empty()) return "no displays\n";
    std::string text;
    for (const Display& d : displays_)
        text += "  " + std::to_string(d.number) + ": " + d.expression + "\n";
    return text;
}

std::string ValueCommands::showDisplays() {
    // With no displays this returns before the flag is touched, so the one explanation is kept for
    // a stop where displays are really missing.
    if (displays_.empty()) return std::string();
    if (values_.support() == HostSupport::DoesNot) {
        if (displaysOffTold_) return std::string();
        displaysOffTold_ = true;
        return values_.why() + "\n";
    }
    std::string text;
    for (const Display& d : displays_)
        text += shown(d);
    return text;
}

std::string ValueCommands::showDisplaysNow() {
    if (displays_.empty()) return "no displays\n";
    // Here the user asked, so the reason is given each time and displaysOffTold_ is neither read
    // nor set.
    if (values_.support() == HostSupport::DoesNot) return values_.why() + "\n";
    std::string text;
    for (const Display& d : displays_)
        text += shown(d);
    return text;
}

} // namespace kvodbg
