/*
 * Interprets a compiled program: one loop fetches a statement, moves the position past it and acts
 * on it, with jumps done by overwriting that position. Open repeats and pending gosubs live on two
 * stacks, and variable values in a store addressed by the slots the loader assigned. The same
 * object that runs the statements is handed to the host as the script's state, so a debugger reads
 * and sets the live variables. Helpers that evaluate or assign report failure by recording a
 * message in the shared result and returning false, upon which the loop returns that result.
 */
#include "script_runner.h"

#include <new>
#include <vector>

namespace kvorun {
namespace {

// With 1024 calls open the next gosub fails, so endless recursion in a script ends as an error at
// that statement instead of growing the stack until memory runs out.
constexpr size_t kMaxGosubDepth = 1024;

struct Reported { // a position as the last _d F,L gave it
    // Stays -1 -1 until the first Debug statement runs; frames opened before then carry that pair.
    int32_t file = -1, line = -1;
};

struct LoopFrame {
    // Kept as an index into the statements, so that a Loop can be matched with its repeat by
    // comparing it with the Loop's target.
    int repeat;      // the Repeat statement
    int32_t counter; // cnt
    int32_t limit;   // -1: no limit
    Reported at;     // the repeat's line
};

struct CallFrame {
    // Index of the statement after the gosub.
    int returnTo;
    // How many loops were open at the gosub; return cuts the loop stack back to this.
    size_t loopDepth;
    const std::string* label; // the Gosub statement's, which outlives the frame
    Reported at;              // the gosub's line
};

class Runner : public ScriptState {
  public:
    Runner(const Program& program, ScriptHost& host) : program_(program), host_(host) {
        store_.addNames(program.variableNames); // variable k is slot k
    }

    // Names compiled with the program carry a slot and need no search. An expression without one
    // is looked up by its text, and null means the store has no such name.
    const Variable* variable(const Expr& name) const override {
        if (name.slot >= 0) return &store_.at(static_cast<size_t>(name.slot));
        const int found = store_.find(name.text);
        return found < 0 ? nullptr : &store_.at(static_cast<size_t>(found));
    }
    // Outside every loop cnt reads as 0; inside, the innermost frame hides the outer ones.
    int32_t counter() const override { return loops_.empty() ? 0 : loops_.back().counter; }

    VariableStore& variables() override { return store_; }
    const VariableStore& variables() const override { return store_; }
    std::vector<Loop> loops() const override {
        std::vector<Loop> all;
        for (const LoopFrame& f : loops_)
            all.push_back({f.counter, f.limit, f.at.file, f.at.line});
        return all;
    }
    std::vector<Call> calls() const override {
        std::vector<Call> all;
        // Calls are pushed at the back, so walking backwards gives the innermost first, as the
        // interface promises.
        for (auto f = calls_.rbegin(); f != calls_.rend(); ++f)
            all.push_back({*f->label, f->at.file, f->at.line});
        return all;
    }

    RunResult run() {
        // Memory that runs out (many large arrays or texts) stops the script at its
        // statement, as any run-time error does.
        try {
            return runStatements();
        } catch (const std::bad_alloc&) {
            // The position was advanced before the statement was carried out, so the one that ran
            // out of memory is one back.
            return fail(program_.statements[pc_ - 1], "out of memory");
        }
    }

  private:
    const Program& program_;
    ScriptHost& host_;
    VariableStore store_;
    std::vector<LoopFrame> loops_;
    std::vector<CallFrame> calls_;
    Reported reported_; // the last _d F,L executed
    // Starts as success; fail() turns it into an error, and the helpers' callers return it as it
    // stands.
    RunResult result_;
    size_t pc_ = 0; // the statement after the one that runs

    RunResult runStatements() {
        const std::vector<Statement>& code = program_.statements;
        // A reference, not a copy: run() needs the current position when an exception leaves this
        // function.
        size_t& pc = pc_;
        while (pc < code.size()) {
            const Statement& s = code[pc];
            // Advancing first lets a jump simply overwrite the position, and makes it the return
            // address that a gosub saves.
            ++pc;
            switch (s.kind) {
            case StatementKind::Debug:
                reported_ = {s.file, s.line};
                host_.debugLine(s.file, s.line, *this);
                break;
            case StatementKind::Mes: {
                Value v = Value::ofText(""); // mes alone prints an empty line
                if (s.expr && !eval(s, v)) return result_;
                host_.print(valueText(v));
                break;
            }
            case StatementKind::Assign:
                if (!assign(s)) return result_;
                break;
            case StatementKind::Dim:
                if (!dimension(s)) return result_;
                break;
            case StatementKind::If: {
                bool holds;
                if (!condition(s, holds)) return result_;
                if (!holds) pc = static_cast<size_t>(s.target);
                break;
            }
            case StatementKind::Jump:
            case StatementKind::Goto:
                pc = static_cast<size_t>(s.target);
                break;
            case StatementKind::Gosub:
                if (calls_.size() >= kMaxGosubDepth) return fail(s, "gosub nested too deeply");
                calls_.push_back({static_cast<int>(pc), loops_.size(), &s.name, reported_});
                pc = static_cast<size_t>(s.target);
                break;
            case StatementKind::Return:
                if (calls_.empty()) return fail(s, "return without gosub");
                pc = static_cast<size_t>(calls_.back().returnTo);
                // Drops loops the subroutine left open by returning from inside them. The test
                // matters because resize would otherwise add default frames when fewer loops are
                // open than at the gosub.
                if (loops_.size() > calls_.back().loopDepth) loops_.resize(calls_.back().loopDepth);
                calls_.pop_back();
                break;
            case StatementKind::Repeat: {
                // Kept when the repeat has no expression, meaning no limit; any negative count is
                // reduced to the same -1 below.
                int32_t limit = -1;
                if (s.expr && !number(s, limit)) return result_;
                const int self = static_cast<int>(pc) - 1;
                // A goto out of a loop leaves its frame; entering the repeat again drops it.
                while (!loops_.empty() && loops_.back().repeat >= self)
                    loops_.pop_back();
                // A count of 0 skips the body altogether and opens no frame, so the loop statement
                // is not reached with a missing frame.
                if (limit == 0)
                    pc = static_cast<size_t>(s.target);
                else
                    loops_.push_back({self, 0, limit < 0 ? -1 : limit, reported_});
                break;
            }
            case StatementKind::Loop: {
                if (loops_.empty() || loops_.back().repeat != s.target)
                    return fail(s, "loop without its repeat");
                LoopFrame& frame = loops_.back();
                ++frame.counter;
                // With repeat 3 the counter becomes 1, then 2, and the body runs again; at 3 the
                // frame is dropped and execution goes on after the loop. The jump lands one past
                // the Repeat, since running that again would evaluate the count anew and restart
                // cnt at 0.
                if (frame.limit < 0 || frame.counter < frame.limit)
                    pc = static_cast<size_t>(s.target) + 1;
                else
                    loops_.pop_back();
                break;
            }
            case StatementKind::Wait: {
                int32_t ticks;
                if (!number(s, ticks)) return result_;
                host_.wait(ticks);
                break;
            }
            case StatementKind::End:
                return result_;
            }
        }
        return result_;
    }

    RunResult fail(const Statement& s, const std::string& message) {
        result_.ok = false;
        // Uses the statement's own source position, not the line last reported by a Debug
        // statement.
        result_.error = program_.fileNames[static_cast<size_t>(s.pos.file)] + "(" +
                        std::to_string(s.pos.line) + "): " + message;
        return result_;
    }
    // The statement must have an expression; where it is optional (mes, repeat) the caller checks
    // first. An empty error text is what marks success.
    bool eval(const Statement& s, Value& v) {
        std::string error;
        v = evaluate(*s.expr, *this, error);
        if (error.empty()) return true;
        fail(s, error);
        return false;
    }
    // An int of the statement's expression; a real is truncated (a condition is not: see If).
    bool number(const Statement& s, int32_t& out) {
        Value v;
        if (!eval(s, v)) return false;
        if (v.isText()) {
            fail(s, "a number is needed here");
            return false;
        }
        out = v.isReal() ? realToInt(v.real) : v.number;
        return true;
    }
    bool condition(const Statement& s, bool& holds) {
        Value v;
        if (!eval(s, v)) return false;
        if (v.isText()) {
            fail(s, "a number is needed here");
            return false;
        }
        // A real is compared untruncated: 0.5 holds, though as an int it would be 0.
        holds = v.isReal() ? v.real != 0 : v.number != 0;
        return true;
    }

    // The right side is evaluated before the indices, so when both are faulty its error is the one
    // reported.
    bool assign(const Statement& s) {
        Value v;
        if (!eval(s, v)) return false;
        Variable& var = store_.at(static_cast<size_t>(s.slot));
        // The common case first, without a value made: an int into a plain int.
        if (s.arguments.empty() && var.type == ValueType::Int && v.type == ValueType::Int) {
            // Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined:
            // 2147483647 + 1 gives -2147483648.
            const uint32_t old = static_cast<uint32_t>(var.ints[0]);
            const uint32_t by = static_cast<uint32_t>(v.number);
            var.ints[0] = static_cast<int32_t>(s.assign == AssignOp::Set   ? by
                                               : s.assign == AssignOp::Add ? old + by
                                                                           : old - by);
            // This path writes the value directly, so it must count the change itself; version 0
            // stands for a variable never set.
            ++var.version;
            return true;
        }
        std::string error;
        // Without indices this stays 0, so x += e on an array works on its first element.
        size_t flat = 0;
        if (!s.arguments.empty()) {
            int32_t indices[kMaxDimensions];
            if (!evaluateIndices(s.arguments, *this, indices, error) ||
                !flatIndex(var, s.name, indices, static_cast<int>(s.arguments.size()), flat, error))
                return failed(s, error);
        }
        if (s.assign != AssignOp::Set) { // x += e is x = x + e: x's type decides
            v = applyOperator(s.assign == AssignOp::Add ? ExprOp::Add : ExprOp::Subtract,
                              var.element(flat), v, true, error);
            if (!error.empty()) return failed(s, error);
        }
        // Only a plain x = e goes to the store as a whole-variable assignment; an indexed or
        // compound one names the element it writes.
        const bool ok =
            s.arguments.empty() && s.assign == AssignOp::Set
                ? store_.assign(static_cast<size_t>(s.slot), std::move(v), error)
                : store_.assignElement(static_cast<size_t>(s.slot), flat, std::move(v), error);
        return ok || failed(s, error);
    }

    bool dimension(const Statement& s) {
        // sdim's first number is a text's room in bytes: texts grow as they are set, so it is
        // only checked to be a number.
        const size_t first = s.dimType == ValueType::Text ? 1 : 0;
        // The leading 1 serves sdim with only a room given, where no size is stored by the loop
        // below.
        int32_t sizes[kMaxDimensions] = {1, 0, 0, 0};
        int count = 0;
        std::string error;
        for (size_t i = 0; i < s.arguments.size(); ++i) {
            const Value v = evaluate(*s.arguments[i], *this, error);
            if (!error.empty()) return failed(s, error);
            if (v.isText()) return failed(s, "a number is needed here");
            // dim a, 3, 4 gives sizes 3 and 4 with count 2; sdim s, 64, 10 passes over the 64 and
            // gives size 10 with count 1.
            if (i >= first) sizes[count++] = v.isReal() ? realToInt(v.real) : v.number;
        }
        if (count == 0) count = 1; // sdim s, room: one text
        return store_.dimension(static_cast<size_t>(s.slot), s.dimType, sizes, count, error) ||
               failed(s, error);
    }

    // Records the error and yields false, so that a bool helper can fail in a single return
    // statement.
    bool failed(const Statement& s, const std::string& message) {
        fail(s, message);
        return false;
    }
};

} // namespace

RunResult runProgram(const Program& program, ScriptHost& host) {
    Runner runner(program, host);
    // The host gets a pointer to a local object, so it must be cleared before this function
    // returns. A failure is reported in between, while the variables and both stacks are still as
    // the failing statement left them.
    host.running(&runner);
    const RunResult result = runner.run();
    if (!result.ok) host.failed(result.error, runner);
    host.running(nullptr);
    return result;
}

} // namespace kvorun
