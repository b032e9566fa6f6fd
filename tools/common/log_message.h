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

// A piece of what the host wrote to its standard output: its own text, or the message of a
// logpoint that the host formatted itself (kvodebug_values.h, version 2): a line that starts
// with KVO_ACTIONS_LOG_MARKER, given here without the marker and without its line end.
struct HostOutputPiece {
    bool log = false;
    std::string text;
};

// The host's output as it comes, split into its own text and the logpoints' lines, in
// order: a front-end shows a logpoint's line as its own, in its place among the host's, and
// the marker never.
class HostOutputSplitter {
  public:
    void add(const char* bytes, size_t size) { pending_.append(bytes, size); }
    bool empty() const { return pending_.empty(); }
    // What can be passed on now: whole lines while the host runs (a line still being written
    // waits, so neither a character nor a marker is cut), everything once it has stopped or
    // ended. Text next to text comes as one piece.
    std::vector<HostOutputPiece> take(bool wholeLinesOnly);

  private:
    std::string pending_;
    bool lineStart_ = true; // pending_ begins at the start of a line
};

} // namespace kvodbg
