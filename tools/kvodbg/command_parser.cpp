/*
 * Turns one typed line into a Command. The line is cut into words, the first selects the command
 * without regard to case, and the rest are checked against what that command takes. A line that
 * does not fit comes back as Invalid with the reason in error, so kind has to be looked at before
 * the other fields. needsStoppedScript() judges the parsed Command alone and knows nothing of the
 * session.
 */
#include "kvodbg/command_parser.h"

#include "common/text.h"

#include <stdlib.h>

namespace kvodbg {
namespace {

using kvotools::lowerAscii;

// Words of a command are separated by blanks; a line end read with the line counts as one.
bool separatesWords(char c) {
    return kvotools::isBlank(c) || c == '\r' || c == '\n';
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && separatesWords(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !separatesWords(text[i]))
            ++i;
        // Blanks at the end of the text leave nothing between i and start; an empty word here
        // would break parseCommand(), which reads w[0][0].
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// A positive decimal number that fits an int.
bool positive(const std::string& text, int& out) {
    // Nine digits make at most 999999999, which fits an int, so atoi cannot overflow. Leading
    // zeros count as digits.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = atoi(text.c_str());
    return out > 0;
}

// Starts from a fresh Command, so a file or number read before the error is not carried along.
Command invalid(const std::string& error) {
    Command c;
    c.kind = CommandKind::Invalid;
    c.error = error;
    return c;
}

// FILE:LINE, split at the last colon so that a drive letter stays with the file.
bool place(const std::string& text, Command& c) {
    // "C:\main.txt:12" gives "C:\main.txt" and 12; "C:\main.txt" alone fails, since "\main.txt" is
    // not a number.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    c.file = text.substr(0, colon);
    return positive(text.substr(colon + 1), c.line);
}

} // namespace

Command parseCommand(const std::string& text) {
    const std::vector<std::string> w = words(text);
    Command c;
    if (w.empty()) return c;
    // The first character decides, so "#note" is a comment just like "# note".
    if (w[0][0] == '#') {
        c.kind = CommandKind::Comment;
        return c;
    }
    const std::string verb = lowerAscii(w[0]);
    const size_t args = w.size() - 1;
    auto plain = [&](CommandKind kind) {
        if (args != 0) return invalid(verb + " takes no argument");
        c.kind = kind;
        return c;
    };
    if (verb == "break" || verb == "b") {
        if (args != 1 || !place(w[1], c))
            return invalid("usage: break FILE:LINE (lines count from 1)");
        c.kind = CommandKind::Break;
        return c;
    }
    if (verb == "delete" || verb == "d") {
        if (args != 1 || !positive(w[1], c.number)) return invalid("usage: delete N");
        c.kind = CommandKind::Delete;
        return c;
    }
    if (verb == "list" || verb == "l") {
        if (args > 1 || (args == 1 && !place(w[1], c))) return invalid("usage: list [FILE:LINE]");
        c.kind = CommandKind::List;
        return c;
    }
    if (verb == "sleep") {
        // positive() lets through up to 999999999, hence the bound of its own here.
        if (args != 1 || !positive(w[1], c.number) || c.number > 60000)
            return invalid("usage: sleep MILLISECONDS (at most 60000)");
        c.kind = CommandKind::Sleep;
        return c;
    }
    if (verb == "info" || verb == "i") {
        // With no argument or too many, what stays empty, matches no topic and ends in the usage
        // text.
        const std::string what = args == 1 ? lowerAscii(w[1]) : std::string();
        if (what == "breakpoints" || what == "break" || what == "b")
            c.kind = CommandKind::InfoBreakpoints;
        else if (what == "exception" || what == "e")
            c.kind = CommandKind::InfoException;
        else
            return invalid("usage: info breakpoints | info exception");
        return c;
    }
    if (verb == "clear") return plain(CommandKind::Clear);
    if (verb == "run" || verb == "r") return plain(CommandKind::Run);
    if (verb == "continue" || verb == "c") return plain(CommandKind::Continue);
    if (verb == "step" || verb == "s") return plain(CommandKind::Step);
    if (verb == "pause") return plain(CommandKind::Pause);
    if (verb == "where" || verb == "w") return plain(CommandKind::Where);
    if (verb == "help" || verb == "h" || verb == "?") return plain(CommandKind::Help);
    if (verb == "quit" || verb == "q") return plain(CommandKind::Quit);
    return invalid("unknown command '" + w[0] + "' (try help)");
}

bool needsStoppedScript(const Command& c) {
    switch (c.kind) {
    case CommandKind::Continue:
    case CommandKind::Step:
    case CommandKind::Where:
    case CommandKind::InfoException:
        return true;
    case CommandKind::List:
        return c.line == 0;
    default:
        return false;
    }
}

} // namespace kvodbg
