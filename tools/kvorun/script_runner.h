// Running a compiled program. Everything the script does outside its own variables goes
// through a ScriptHost: output, the debug statement, and waiting.
#pragma once

#include <stdint.h>

#include <string>

#include "script_program.h"

namespace kvorun {

class ScriptHost {
  public:
    virtual ~ScriptHost() = default;
    virtual void print(const std::string& text) = 0;
    // An executed _d F,L, before the rest of its line.
    virtual void debugLine(int32_t file, int32_t line) = 0;
    // wait N: N ticks of 10 ms.
    virtual void wait(int32_t ticks) = 0;
};

struct RunResult {
    bool ok = true;
    std::string error; // "file(line): message" when !ok
};

RunResult runProgram(const Program& program, ScriptHost& host);

} // namespace kvorun
