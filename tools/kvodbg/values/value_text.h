// How the host's values read in both front-ends: shown in the adapter's Variables pane, a
// watch, a hover or the console, and by kvodbg's print, info and display (a text in quotes,
// as the script language writes it, so that "1" and 1 differ), printed into a logpoint's
// message (as it is), and taken as a breakpoint's condition (a number, which holds unless
// it is 0). Whatever the host sends, no control byte reaches a screen as it is: a terminal
// would run an escape sequence of a script's text, and an editor would break the line.
#pragma once

#include <string>

#include "common/text.h"
#include "kvodbg/values/value_answer.h"

namespace kvodbg {

// A text of the host's as it may be shown (a name, a label, a message): each control byte
// (below 0x20, and DEL) escaped, \n and \t as the language writes them and any other as
// three octal digits ("\033" for ESC, "\000" for NUL); every other byte as it is, so that
// characters of the code page or UTF-8 (bytes from 0x80) stay whole.
std::string shownText(const std::string& text);
// Whether shownText(text) is text itself: a list of 10,000 names is not copied to find out.
bool shownAsIs(const std::string& text);

// The value as the debugger shows it: a "str" in double quotes with \" and \\ escaped and
// control bytes as shownText writes them, an array by its element type and dimensions
// ("int(10)", "double(3,4)"), any other type as shownText writes it (a "double" as the
// language prints it). The text is in the ANSI code page (kvodbg's), whose second bytes are
// no backslash to escape, or in UTF-8 (the adapter's).
std::string shownValue(const InspectValue& value, unsigned codePage = kvotools::ansiCodePage());
// An array of that element type and those dimensions, as shownValue writes it.
std::string arrayText(const std::string& type, const std::string& dims);

// Whether a condition's value holds: true for a number other than 0. False with error set
// for a text, an array, or a value that is no number.
bool conditionHolds(const InspectValue& value, bool& holds, std::string& error,
                    unsigned codePage = kvotools::ansiCodePage());

// What a breakpoint's condition came to at a hit.
struct ConditionVerdict {
    enum class Kind { Holds, DoesNotHold, Error };
    Kind kind = Kind::Holds;
    std::string error; // why it could not be evaluated
};

// The verdict on a condition from its evaluation by the host: an evaluation that failed,
// or a value that is no number, is an Error with why.
ConditionVerdict conditionVerdict(const InspectResult<InspectValue>& evaluated,
                                  unsigned codePage = kvotools::ansiCodePage());

} // namespace kvodbg
