// Expressions as a debugger gives them to kvorun: a whole text that is one expression of the
// language, evaluated against the script's state at a reported line without ever faulting (a
// division the processor refuses is an error here, not the script's exception). The
// inspection answers and the actions decided at each line share it.
#pragma once

#include <string>

#include "kvorun/expression.h"

namespace kvorun {

// The whole text as one expression; null, with error set, when it is not one (nothing but
// blanks may follow it).
ExprPtr parseWholeExpression(const std::string& text, std::string& error);

// Evaluates against the script's variables and cnt; a division that would fault sets error.
Value evaluateForDebugger(const Expr& expr, const Environment& script, std::string& error);

// A value's type and its text as the convention carries them ("int", "str"; the text
// unquoted, a str as its bytes).
const char* typeName(const Value& value);
std::string valueText(const Value& value);

} // namespace kvorun
