// A logpoint's message: its text as written, with each {expression} in it replaced by the
// expression's value, asked of the host at the hit. "{{" and "}}" write a brace; a "{"
// without its "}" (or with nothing between them) and a "}" alone stay as written. Within
// the braces a "..." string may hold braces of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/text.h"

namespace kvodbg {

struct LogPiece {
    bool expression = false;
    std::string text;    // the text, or the expression (without blanks around it)
    std::string written; // an expression: all that stands between its braces
};

// message is in codePage: in the debug adapter UTF-8, in a host its ANSI code page, where
// the second byte of a two-byte character may be a brace or a quote and is never read as one.
std::vector<LogPiece> parseLogMessage(const std::string& message,
                                      unsigned codePage = kvotools::kUtf8CodePage);

// What one expression of a message came to at a hit.
struct LogValue {
    enum class Kind {
        Value,      // text is the value, printed as it is
        Error,      // text is why it has none: printed in place as {expression: why}
        Unavailable // the host shows no values: the braces stay as written
    };
    Kind kind = Kind::Unavailable;
    std::string text;
};

// The message with each expression's value in its place.
std::string renderLogMessage(const std::vector<LogPiece>& pieces,
                             const std::function<LogValue(const std::string&)>& valueOf);

} // namespace kvodbg
