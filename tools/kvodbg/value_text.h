// How the host's values read in the debug adapter: shown in the Variables pane, a watch, a
// hover or the console (a text in quotes, as the script language writes it, so that "1"
// and 1 differ), printed into a logpoint's message (as it is), and taken as a breakpoint's
// condition (a number, which holds unless it is 0).
#pragma once

#include <string>

#include "kvodbg/inspect_answer.h"

namespace kvodbg {

// The value as the debugger shows it: a "str" in double quotes with \" and \\ escaped
// (and \n, \t as the language writes them), any other type as the host wrote it.
std::string shownValue(const InspectValue& value);

// Whether a condition's value holds: true for a number other than 0. False with error set
// for a text, or a value that is no number.
bool conditionHolds(const InspectValue& value, bool& holds, std::string& error);

} // namespace kvodbg
