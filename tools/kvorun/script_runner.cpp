#include "script_runner.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace kvorun {
namespace {

constexpr size_t kMaxGosubDepth = 1024;

struct Reported { // a position as the last _d F,L gave it
    int32_t file = -1, line = -1;
};

struct LoopFrame {
    int repeat;      // the Repeat statement
    int32_t counter; // cnt
    int32_t limit;   // -1: no limit
    Reported at;     // the repeat's line
};

struct CallFrame {
    int returnTo;
    size_t loopDepth;
    const std::string* label; // the Gosub statement's, which outlives the frame
    Reported at;              // the gosub's line
};

class Runner : public ScriptState {
  public:
    Runner(const Program& program, ScriptHost& host) : program_(program), host_(host) {}

    int32_t variable(const std::string& name) const override {
        auto it = variables_.find(name);
        return it == variables_.end() ? 0 : it->second;
    }
    int32_t counter() const override { return loops_.empty() ? 0 : loops_.back().counter; }

    std::vector<std::pair<std::string, int32_t>> variables() const override {
        // Variables are made far less often than a paused script is asked for them: their
        // order by name is kept from one answer to the next while no new one is made
        // (elements of an unordered_map stay where they are when it grows).
        if (byName_.size() != variables_.size()) {
            byName_.clear();
            byName_.reserve(variables_.size());
            for (const auto& v : variables_)
                byName_.push_back(&v);
            std::sort(byName_.begin(), byName_.end(),
                      [](const Variable* a, const Variable* b) { return a->first < b->first; });
        }
        std::vector<std::pair<std::string, int32_t>> all;
        all.reserve(byName_.size());
        for (const Variable* v : byName_)
            all.emplace_back(v->first, v->second);
        return all;
    }
    std::vector<Loop> loops() const override {
        std::vector<Loop> all;
        for (const LoopFrame& f : loops_)
            all.push_back({f.counter, f.limit, f.at.file, f.at.line});
        return all;
    }
    std::vector<Call> calls() const override {
        std::vector<Call> all;
        for (auto f = calls_.rbegin(); f != calls_.rend(); ++f)
            all.push_back({*f->label, f->at.file, f->at.line});
        return all;
    }
    void setVariable(const std::string& name, int32_t value) override {
        variables_[name] = value;
        ++writes_;
    }
    uint64_t writes() const override { return writes_; }

    RunResult run() {
        const std::vector<Statement>& code = program_.statements;
        size_t pc = 0;
        while (pc < code.size()) {
            const Statement& s = code[pc];
            ++pc;
            switch (s.kind) {
            case StatementKind::Debug:
                reported_ = {s.file, s.line};
                host_.debugLine(s.file, s.line, *this);
                break;
            case StatementKind::Mes: {
                Value v;
                v.isText = true; // mes alone prints an empty line
                if (s.expr && !eval(s, v)) return result_;
                host_.print(v.isText ? v.text : std::to_string(v.number));
                break;
            }
            case StatementKind::Assign: {
                int32_t value;
                if (!number(s, value)) return result_;
                int32_t& slot = variables_[s.name];
                const uint32_t old = static_cast<uint32_t>(slot), by = static_cast<uint32_t>(value);
                slot = static_cast<int32_t>(s.assign == AssignOp::Set   ? by
                                            : s.assign == AssignOp::Add ? old + by
                                                                        : old - by);
                ++writes_;
                break;
            }
            case StatementKind::If: {
                int32_t cond;
                if (!number(s, cond)) return result_;
                if (cond == 0) pc = static_cast<size_t>(s.target);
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
                if (loops_.size() > calls_.back().loopDepth) loops_.resize(calls_.back().loopDepth);
                calls_.pop_back();
                break;
            case StatementKind::Repeat: {
                int32_t limit = -1;
                if (s.expr && !number(s, limit)) return result_;
                const int self = static_cast<int>(pc) - 1;
                // A goto out of a loop leaves its frame; entering the repeat again drops it.
                while (!loops_.empty() && loops_.back().repeat >= self)
                    loops_.pop_back();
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

  private:
    const Program& program_;
    ScriptHost& host_;
    using Variable = std::pair<const std::string, int32_t>;
    std::unordered_map<std::string, int32_t> variables_; // none is ever removed
    mutable std::vector<const Variable*> byName_;        // their order by name, when as many
    std::vector<LoopFrame> loops_;
    std::vector<CallFrame> calls_;
    Reported reported_; // the last _d F,L executed
    uint64_t writes_ = 0;
    RunResult result_;

    RunResult fail(const Statement& s, const std::string& message) {
        result_.ok = false;
        result_.error = program_.fileNames[static_cast<size_t>(s.pos.file)] + "(" +
                        std::to_string(s.pos.line) + "): " + message;
        return result_;
    }
    bool eval(const Statement& s, Value& v) {
        std::string error;
        v = evaluate(*s.expr, *this, error);
        if (error.empty()) return true;
        fail(s, error);
        return false;
    }
    bool number(const Statement& s, int32_t& out) {
        Value v;
        if (!eval(s, v)) return false;
        if (v.isText) {
            fail(s, "a number is needed here");
            return false;
        }
        out = v.number;
        return true;
    }
};

} // namespace

RunResult runProgram(const Program& program, ScriptHost& host) {
    Runner runner(program, host);
    host.running(&runner);
    const RunResult result = runner.run();
    if (!result.ok) host.failed(result.error, runner);
    host.running(nullptr);
    return result;
}

} // namespace kvorun
