// The script language's functions: texts (strlen, strmid, instr), conversions (int, double,
// str), numbers (abs, limit) and an array's sizes (length, length2, length3, length4).
// A function's name followed by its arguments in parentheses calls it; the names are not
// variables.
#pragma once

#include <stdint.h>

#include <string>

#include "script_value.h"

namespace kvorun {

enum class Function : uint8_t {
    Strlen,  // strlen(text): its bytes
    Strmid,  // strmid(text, start, count): count bytes from start (-1: the last count bytes)
    Instr,   // instr(text, start, part): where part first starts at or after start, or -1
    Int,     // int(x)
    Double,  // double(x)
    Str,     // str(x): as mes prints x
    Abs,     // abs(x), of x's type
    Limit,   // limit(x, low, high): x kept within low..high, of x's type
    Length,  // length(name): the size of the variable's first dimension; length2 the second,
    Length2, // ... (0 past its last)
    Length3,
    Length4
};

struct FunctionInfo {
    const char* name;
    Function function;
    int arguments;
};

// The function of a name in lower case, or null.
const FunctionInfo* findFunction(const std::string& name);

// Whether the function's argument is a variable's name rather than a value (length...):
// its result is then sizeDimension's size of the variable.
inline bool takesVariable(Function f) {
    return f >= Function::Length;
}
inline int sizeDimension(Function f) {
    return static_cast<int>(f) - static_cast<int>(Function::Length);
}

// A function of values, with as many arguments as its info says; a wrong type sets error.
Value callFunction(Function f, Value* arguments, std::string& error);

} // namespace kvorun
