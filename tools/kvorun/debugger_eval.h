// Expressions as a debugger gives them to kvorun: a whole text that is one expression of the
// language, evaluated against the script's state at a reported line without ever faulting (a
// division the processor refuses is an error here, not the script's exception). The
// inspection answers and the actions decided at each line share it.
#pragma once

#include <string>

#include "kvorun/expression.h"

namespace kvorun {

// The whole text as one expression; null, with error set, when it is not one (nothing but
// blanks may follow it). Its variables are found by name when it is evaluated.
ExprPtr parseWholeExpression(const std::string& text, std::string& error);

// Evaluates against the script's variables and cnt; a division that would fault sets error.
Value evaluateForDebugger(const Expr& expr, const Environment& script, std::string& error);

// An element's indices evaluated the same way.
bool evaluateIndicesForDebugger(const std::vector<ExprPtr>& indices, const Environment& script,
                                int32_t* out, std::string& error);

// The array that an expression names whole (a variable made by dim, sdim or ddim, written
// without indices), or null.
const Variable* namedArray(const Expr& expr, const Environment& script);

// An array's sizes as the convention writes them: "10", "3,4"; "" for a plain variable.
std::string dimsText(const Variable& v);

// A variable told in one text, enough to recognise it: a plain one's value, an array's first
// elements in a row ("1, 2, 3, ..."; texts quoted, each cut after 64 bytes).
std::string valueSummary(const Variable& v);

} // namespace kvorun
