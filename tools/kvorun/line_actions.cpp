/*
 * Decides at each reported line whether the script stops there and which log texts it produces.
 * take() parses a new set of actions once and indexes the breakpoints by position; decide() then
 * compares the watches and goes through the breakpoints at the line. A watch remembers the
 * versions of the variables it reads, so it is evaluated again only after a write, or at each line
 * if it reads cnt. Hit counts and reported failures are kept by action id, outside the
 * breakpoints, and so outlive a change of set.
 */
#include "kvorun/line_actions.h"

#include <utility>

#include "common/text.h"
#include "kvorun/debugger_eval.h"

namespace kvorun {
namespace {

using kvotools::Action;

uint64_t positionKey(int32_t file, int32_t line) {
    return uint64_t(uint32_t(file)) << 32 | uint32_t(line);
}

// What an expression reads: the names of its variables (with repeats), and whether cnt.
void collectReads(const Expr& e, std::vector<std::string>& names, bool& counter) {
    // A call's own name is not collected, but its arguments are: a(i+1) yields a and i, and
    // length(a) yields a.
    if (e.op == ExprOp::Counter) counter = true;
    if (e.op == ExprOp::Variable || e.op == ExprOp::Element) names.push_back(e.text);
    if (e.left) collectReads(*e.left, names, counter);
    for (const ExprStep& s : e.steps)
        collectReads(*s.right, names, counter);
    for (const ExprPtr& a : e.arguments)
        collectReads(*a, names, counter);
}

// Where an expression cannot be given, what stands in its place: the same words a logpoint
// writes for it.
std::string unavailable(const std::string& expression, const std::string& why) {
    return "{" + expression + ": " + why + "}";
}

// A condition's verdict: true or false, or the reason it has none.
bool testCondition(const Expr& expr, const ScriptState& state, bool& holds, std::string& error) {
    // error must be empty on entry. A failure leaves holds as it was, so callers have to look at
    // the error first.
    const Value v = evaluateForDebugger(expr, state, error);
    if (!error.empty()) return false;
    if (v.isText()) {
        error = "a number is needed here";
        return false;
    }
    holds = v.isReal() ? v.real != 0 : v.number != 0;
    return true;
}

const char* kindName(StopReason::Kind kind) {
    switch (kind) {
    case StopReason::Kind::None:
        return "none";
    case StopReason::Kind::Breakpoint:
        return "breakpoint";
    case StopReason::Kind::Condition:
        return "condition";
    case StopReason::Kind::Watch:
        return "watch";
    case StopReason::Kind::ScriptError:
        return "script-error";
    case StopReason::Kind::Exception:
        return "exception";
    }
    return "none";
}

} // namespace

// Replaces the watches and breakpoints but leaves hits_ and failedConditions_ alone, so an id that
// comes again goes on counting and does not repeat a failure it has reported.
void LineActions::take(const kvotools::ActionSet& set, const ScriptState& state) {
    flags_ = set.flags;
    std::vector<Watch> previous;
    // The old watches are set aside whole, because the loop copies from them while it fills the
    // new list.
    previous.swap(watches_);
    breakpoints_.clear();
    auto parse = [](const std::string& text) {
        Parsed p;
        p.text = text;
        // A text that does not parse is kept with its error and a null expr; the error is shown
        // when a watch is valued or a breakpoint's line is reached.
        p.expr = parseWholeExpression(text, p.error);
        return p;
    };
    for (const Action& a : set.actions) {
        if (a.kind == KVO_ACTION_WATCH) {
            Watch w;
            w.id = a.id;
            w.expression = parse(a.expression);
            w.readsCounter = false;
            const Watch* kept = nullptr;
            // Both id and text must agree. An edited expression under an old id starts again from
            // its present value.
            for (const Watch& old : previous)
                if (old.id == w.id && old.expression.text == w.expression.text) kept = &old;
            if (kept) { // what it saw last, so that a write since is still a change
                w.reads = kept->reads;
                w.readsCounter = kept->readsCounter;
                w.last = kept->last;
            } else if (w.expression.expr) {
                std::vector<std::string> names;
                collectReads(*w.expression.expr, names, w.readsCounter);
                // -1 marks a name not yet looked up; written() resolves it and records the
                // version.
                for (const std::string& name : names)
                    w.reads.push_back({name, -1, 0});
                written(w, state.variables()); // the counts as they are now
            }
            // A watch that does not parse gets its error text here. It has no reads, so
            // compareWatches passes over it.
            if (!kept) w.last = watchValue(w, state);
            watches_.push_back(std::move(w));
            continue;
        }
        Breakpoint b;
        b.id = a.id;
        b.file = a.file;
        b.line = a.line;
        b.hasCondition = !a.condition.empty();
        if (b.hasCondition) b.condition = parse(a.condition);
        b.hitValid = kvodbg::parseHitCondition(a.hitCondition, b.hit, b.hitError);
        b.logs = !a.logMessage.empty();
        if (b.logs) {
            b.pieces = kvodbg::parseLogMessage(a.logMessage, kvotools::ansiCodePage());
            for (const kvodbg::LogPiece& piece : b.pieces)
                if (piece.expression) b.logExpressions.push_back(parse(piece.text));
        }
        b.hits = &hits_[a.id]; // the map's elements stay where they are as it grows
        breakpoints_.push_back(std::move(b));
    }
    // Must come after the loop, since the index stores positions in the finished breakpoints_.
    indexBreakpoints();
}

// byPosition_ holds each breakpoint, while lineBits_ has one bit for each line within its bounds.
// Positions outside those bounds, negative ones included, only set farPositions_.
void LineActions::indexBreakpoints() {
    lineBits_.clear();
    byPosition_.clear();
    farPositions_ = false;
    for (size_t i = 0; i < breakpoints_.size(); ++i) {
        const Breakpoint& b = breakpoints_[i];
        byPosition_[positionKey(b.file, b.line)].push_back(i);
        if (b.file < 0 || b.line < 0 || b.file >= kBitmapFiles || b.line >= kBitmapLines) {
            farPositions_ = true;
            continue;
        }
        const size_t file = static_cast<size_t>(b.file), word = static_cast<size_t>(b.line) >> 6;
        if (lineBits_.size() <= file) lineBits_.resize(file + 1);
        if (lineBits_[file].size() <= word) lineBits_[file].resize(word + 1);
        lineBits_[file][word] |= uint64_t(1) << (b.line & 63);
    }
}

// Failures become text as well, so going from an error to a value counts as a change. The array
// test comes first because evaluating a bare array name would read only element 0.
std::string LineActions::watchValue(const Watch& w, const ScriptState& state) const {
    if (!w.expression.expr) return unavailable(w.expression.text, w.expression.error);
    if (const Variable* array = namedArray(*w.expression.expr, state)) return valueSummary(*array);
    std::string error;
    const Value v = evaluateForDebugger(*w.expression.expr, state, error);
    return error.empty() ? valueText(v) : unavailable(w.expression.text, error);
}

// Has a side effect: the versions seen become the new baseline. The loop does not stop at the
// first change, or the remaining variables would report the same writes again next time.
bool LineActions::written(Watch& w, const VariableStore& store) {
    bool moved = false;
    for (Read& r : w.reads) {
        if (r.index < 0) r.index = store.find(r.name); // a name the script has not made yet
        if (r.index < 0) continue;
        const uint32_t version = store.at(static_cast<size_t>(r.index)).version;
        if (version != r.version) moved = true;
        r.version = version;
    }
    return moved;
}

void LineActions::compareWatches(const ScriptState& state, LineDecision& decision) {
    for (Watch& w : watches_) {
        const bool moved = written(w, state.variables());
        // cnt has no version to compare, so a watch that reads it is evaluated at each line.
        if (!moved && !w.readsCounter) continue;
        std::string now = watchValue(w, state);
        // An array watched whole has no single value: any write to it is a change.
        const bool wholeArray = moved && namedArray(*w.expression.expr, state);
        // Writing the value a plain variable already has moves its version but leaves the text
        // equal, and so does not stop the script.
        if (now == w.last && !wholeArray) continue;
        decision.reason.ids.push_back(w.id);
        // Both texts are copied here before the next line overwrites the old value and moves the
        // new one away.
        decision.reason.changes.push_back({w.expression.text, w.last, now});
        w.last = std::move(now);
    }
    if (!decision.reason.ids.empty()) {
        decision.stop = true;
        decision.reason.kind = StopReason::Kind::Watch;
    }
}

void LineActions::rebaseWatches(const ScriptState& state) {
    // Takes the present value as already seen, so writes made up to now cause no stop later.
    for (Watch& w : watches_)
        if (written(w, state.variables())) w.last = watchValue(w, state);
}

std::string LineActions::logMessage(const Breakpoint& b, const ScriptState& state) const {
    size_t next = 0; // the pieces' expressions come in order, each parsed once in take()
    return kvodbg::renderLogMessage(b.pieces, [&](const std::string& text) {
        kvodbg::LogValue out;
        const Parsed* p = nullptr;
        const size_t n = b.logExpressions.size();
        // The search starts after the previous match and wraps round, so the second of two equal
        // expressions finds its own entry at once. With no expressions the loop does not run, and
        // n is not used as a divisor.
        for (size_t k = 0; k < n && !p; ++k) {
            const size_t i = (next + k) % n;
            if (b.logExpressions[i].text == text) {
                p = &b.logExpressions[i];
                next = i + 1;
            }
        }
        std::string error = p ? p->error : "not parsed";
        Value v;
        if (p && p->expr) v = evaluateForDebugger(*p->expr, state, error);
        out.kind = error.empty() ? kvodbg::LogValue::Kind::Value : kvodbg::LogValue::Kind::Error;
        out.text = error.empty() ? valueText(v) : error;
        return out;
    });
}

// A stop by a watch does not end the work: breakpoints at the line still count their hits and
// write their logs. The decision is cleared first, so one object can serve many lines.
void LineActions::decide(int32_t file, int32_t line, const ScriptState& state,
                         LineDecision& decision) {
    decision.stop = false;
    decision.reason = StopReason();
    decision.logs.clear();
    if (!watches_.empty()) compareWatches(state, decision);
    if (!mayHaveBreakpoint(file, line)) return;
    const auto here = byPosition_.find(positionKey(file, line));
    if (here == byPosition_.end()) return;
    uint32_t failedId = 0;
    std::string failure;
    std::vector<uint32_t> stopping;
    for (size_t index : here->second) {
        const Breakpoint& b = breakpoints_[index];
        std::string error;
        bool holds = true;
        if (b.hasCondition) {
            if (!b.condition.expr)
                error = b.condition.error;
            else
                testCondition(*b.condition.expr, state, holds, error);
        }
        // A condition's own error takes precedence over that of the hit condition.
        if (error.empty() && !b.hitValid) error = b.hitError;
        if (!error.empty()) {
            // Reported once, as a stop; passed over at the hits after it. A watch that stops
            // at the same line leaves it for the next hit.
            std::string& reported = failedConditions_[b.id];
            // The key holds the condition's text and the error, so an edited condition or a
            // different failure is reported anew.
            const std::string key = b.condition.text + '\n' + error;
            // Only one failure is reported per line. Another one stays unmarked and gets its turn
            // at a later hit.
            if (reported != key && failure.empty() && !decision.stop) {
                reported = key;
                failedId = b.id;
                failure = error;
            }
            continue;
        }
        if (!holds) continue;
        // Reached only when the condition holds, so hits that fail it are not counted. The count
        // goes up before the test, which therefore includes the present hit.
        if (!b.hit.stops(++*b.hits)) continue;
        // A breakpoint with a log message writes it and does not stop the script.
        if (b.logs)
            decision.logs.push_back(logMessage(b, state));
        else
            stopping.push_back(b.id);
    }
    // One pause at the line: a watch's reason first, then a failing condition's, then the
    // breakpoints'.
    if (decision.stop) return;
    if (!failure.empty()) {
        decision.stop = true;
        decision.reason.kind = StopReason::Kind::Condition;
        decision.reason.ids = {failedId};
        decision.reason.message = failure;
    } else if (!stopping.empty()) {
        decision.stop = true;
        decision.reason.kind = StopReason::Kind::Breakpoint;
        decision.reason.ids = std::move(stopping);
    }
}

// The kind and the ids joined by commas come first, then what the kind adds. A watch with id 4
// that saw x go from 1 to 2 gives "watch", "4", "x", "1", "2".
std::vector<std::string> stopReasonFields(const StopReason& reason) {
    std::string ids;
    for (uint32_t id : reason.ids)
        ids += (ids.empty() ? "" : ",") + std::to_string(id);
    std::vector<std::string> fields{kindName(reason.kind), ids};
    switch (reason.kind) {
    case StopReason::Kind::Condition:
    case StopReason::Kind::ScriptError:
    case StopReason::Kind::Exception:
        fields.push_back(reason.message);
        break;
    case StopReason::Kind::Watch:
        // Three fields for each change, in the order of the ids, because compareWatches appends to
        // both lists together.
        for (const StopReason::Change& c : reason.changes)
            fields.insert(fields.end(), {c.expression, c.before, c.after});
        break;
    default:
        break;
    }
    return fields;
}

} // namespace kvorun
