// Running a compiled program. Everything the script does outside its own variables goes
// through a ScriptHost: output, the debug statement, and waiting.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "script_program.h"

namespace kvorun {

// The running script's state as a debugger sees it while a reported line waits: its
// variables, its open loops and its gosub levels, read and set between two statements.
// Reached only through ScriptHost::debugLine, and valid only until that call returns. As an
// Environment it evaluates expressions against the variables and the innermost cnt.
class ScriptState : public Environment {
  public:
    struct Loop {
        int32_t counter; // its cnt
        int32_t limit;   // -1: no end
        int32_t file;    // the repeat's line as last reported by _d F,L before it; -1 -1: none
        int32_t line;
    };
    struct Call {
        std::string label; // the label the gosub entered, with its '*', in lower case
        int32_t file;      // the gosub's line as last reported by _d F,L before it; -1 -1: none
        int32_t line;
    };
    // The variables (those never set have version 0); what is set there, the next statement
    // sees.
    virtual VariableStore& variables() = 0;
    virtual const VariableStore& variables() const = 0;
    virtual std::vector<Loop> loops() const = 0; // outermost first
    virtual std::vector<Call> calls() const = 0; // innermost first
};

class ScriptHost {
  public:
    virtual ~ScriptHost() = default;
    virtual void print(const std::string& text) = 0;
    // An executed _d F,L, before the rest of its line; state is the script's, for as long as
    // this call lasts.
    virtual void debugLine(int32_t file, int32_t line, ScriptState& state) = 0;
    // wait N: N ticks of 10 ms.
    virtual void wait(int32_t ticks) = 0;
    // The script's state while it runs (from before its first statement until runProgram
    // returns), then null: for a host that stops at a fault inside a statement.
    virtual void running(ScriptState* state) { (void)state; }
    // A run-time error, before runProgram returns it: the state is still the script's, at
    // the statement that failed.
    virtual void failed(const std::string& error, ScriptState& state) {
        (void)error;
        (void)state;
    }
};

struct RunResult {
    bool ok = true;
    std::string error; // "file(line): message" when !ok
};

RunResult runProgram(const Program& program, ScriptHost& host);

} // namespace kvorun
