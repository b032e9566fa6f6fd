// The front-end's actions as kvorun decides them at each line it reports (the actions block of
// include/kvodebug_values.h): watches compared, breakpoints at the line with their condition
// tested, their hits counted and their hit condition applied, log messages formatted, and
// the reason of a stop kept for the front-end to ask. Platform-free: the block's reader is
// common/actions_block.h, the plug-in's calls are line_report.h's.
#pragma once

#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "common/actions_block.h"
#include "common/hit_condition.h"
#include "common/log_message.h"
#include "kvorun/expression.h"
#include "kvorun/script_runner.h"

namespace kvorun {

// Why the host stopped the script, as KVO_INSPECT_STOP_REASON tells it.
struct StopReason {
    enum class Kind { None, Breakpoint, Condition, Watch, ScriptError, Exception };
    struct Change {
        std::string expression, before, after;
    };
    Kind kind = Kind::None;
    std::vector<uint32_t> ids;   // the actions that stopped it
    std::string message;         // Condition, ScriptError, Exception
    std::vector<Change> changes; // Watch: one per action in ids
};

// What one reported line came to.
struct LineDecision {
    bool stop = false;
    StopReason reason;
    std::vector<std::string> logs; // the messages of the logpoints hit, in their order
};

class LineActions {
  public:
    // A new copy of the block's actions in place of the last, each text parsed once here.
    // Hit counts and the conditions already reported as failing stay by action id; so does a
    // watch's last value while its expression is the same (a new watch starts from its value
    // in state, the script's at the line where the copy is taken).
    void take(const kvotools::ActionSet& set, const ScriptState& state);

    uint32_t flags() const { return flags_; }

    // Nothing to decide at (file, line): no watch, no breakpoint there. What every line
    // without an action costs: a few compares and one bit of a table, no allocation.
    bool quiet(int32_t file, int32_t line) const {
        return watches_.empty() && !mayHaveBreakpoint(file, line);
    }
    bool watching() const { return !watches_.empty(); }

    // At the line (file, line) the host is about to report, in the convention's order: the
    // watches, then each breakpoint there. Fills decision (cleared first).
    void decide(int32_t file, int32_t line, const ScriptState& state, LineDecision& decision);

    // After a pause: the watches whose variables the front-end set there take their values
    // as they are now, without a stop, so that only the script's own writes stop it.
    void rebaseWatches(const ScriptState& state);

  private:
    // An expression of an action, parsed once: null with the language's message when it
    // does not parse.
    struct Parsed {
        std::string text;
        ExprPtr expr;
        std::string error;
    };
    struct Breakpoint {
        uint32_t id;
        int32_t file, line;
        bool hasCondition;
        Parsed condition;
        bool hitValid;
        kvodbg::HitCondition hit;
        std::string hitError;
        bool logs;
        std::vector<kvodbg::LogPiece> pieces;
        std::vector<Parsed> logExpressions;
        long* hits; // in hits_, by id
    };
    // A variable a watch reads: its index in the store once it exists, and its write count
    // when the watch's value was last taken.
    struct Read {
        std::string name;
        int index;
        uint32_t version;
    };
    struct Watch {
        uint32_t id;
        Parsed expression;
        std::vector<Read> reads;
        bool readsCounter; // cnt changes with no write: compared at every line
        std::string last;  // its value at the last line, as a value's text
    };

    uint32_t flags_ = 0;
    std::vector<Breakpoint> breakpoints_;
    std::vector<Watch> watches_;
    std::unordered_map<uint32_t, long> hits_; // kept across copies
    // The condition text last reported as failing, by id: a failing condition stops once.
    std::unordered_map<uint32_t, std::string> failedConditions_;

    // Which lines of which files hold a breakpoint: one bit per line, for files and lines
    // below the bounds; positions beyond them are found in byPosition_ alone.
    static constexpr int32_t kBitmapFiles = 4096;
    static constexpr int32_t kBitmapLines = 1 << 22;
    std::vector<std::vector<uint64_t>> lineBits_;
    bool farPositions_ = false;
    std::unordered_map<uint64_t, std::vector<size_t>> byPosition_; // -> breakpoints_

    bool mayHaveBreakpoint(int32_t file, int32_t line) const {
        if (file >= 0 && line >= 0 && file < static_cast<int32_t>(lineBits_.size()) &&
            line < kBitmapLines) {
            const std::vector<uint64_t>& bits = lineBits_[static_cast<size_t>(file)];
            const size_t word = static_cast<size_t>(line) >> 6;
            return word < bits.size() && (bits[word] >> (line & 63) & 1) != 0;
        }
        return farPositions_;
    }
    void indexBreakpoints();
    void compareWatches(const ScriptState& state, LineDecision& decision);
    std::string watchValue(const Watch& watch, const ScriptState& state) const;
    static bool written(Watch& watch, const VariableStore& store);
    std::string logMessage(const Breakpoint& b, const ScriptState& state) const;
};

// What the convention's STOP_REASON answer carries for a reason: kind, ids, the kind's
// fields.
std::vector<std::string> stopReasonFields(const StopReason& reason);

} // namespace kvorun
