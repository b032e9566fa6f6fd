#include "kvodbg/cli/command_parser.h"

#include "common/text.h"

#include <stdlib.h>

namespace kvodbg {
namespace {

using kvotools::lowerAscii;

// Words of a command are separated by blanks; a line end read with the line counts as one.
bool separatesWords(char c) {
    return kvotools::isBlank(c) || c == '\r' || c == '\n';
}

std::string trimmed(const std::string& text) {
    size_t start = 0, end = text.size();
    while (start < end && separatesWords(text[start]))
        ++start;
    while (end > start && separatesWords(text[end - 1]))
        --end;
    return text.substr(start, end - start);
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
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// A positive decimal number that fits an int.
bool positive(const std::string& text, int& out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = atoi(text.c_str());
    return out > 0;
}

Command invalid(const std::string& error) {
    Command c;
    c.kind = CommandKind::Invalid;
    c.error = error;
    return c;
}

// FILE:LINE, split at the last colon so that a drive letter stays with the file. The file
// may hold blanks; in double quotes ("my util.as":5 or "my util.as:5") it is taken as it
// stands (a file name cannot hold a double quote). A LINE alone is one of the current
// file (the file stays empty).
bool place(const std::string& text, Command& c) {
    if (positive(text, c.line)) {
        c.file.clear();
        return true;
    }
    std::string spot = text;
    std::string quoted;
    if (!spot.empty() && spot[0] == '"') {
        const size_t close = spot.find('"', 1);
        if (close == std::string::npos) return false;
        quoted = spot.substr(1, close - 1);
        spot = trimmed(spot.substr(close + 1));
        if (spot.empty()) { // the line inside the quotes
            spot = quoted;
            quoted.clear();
        } else if (spot[0] != ':') {
            return false;
        }
    }
    const size_t colon = spot.rfind(':');
    if (colon == std::string::npos) return false;
    c.file = quoted.empty() ? trimmed(spot.substr(0, colon)) : quoted;
    // A file name holds no colon but a drive letter's: "a.as:1 b.as:2" is two places.
    const size_t other = c.file.find(':');
    if (c.file.empty() || (other != std::string::npos && other != 1)) return false;
    return positive(trimmed(spot.substr(colon + 1)), c.line);
}

struct Verb {
    const char* name;
    const char* shortName; // or null
    // Reads the rest of the line into c; false with c.error set when it is not right.
    bool (*read)(const std::string& verb, const std::string& rest, Command& c);
    CommandKind kind;
};

bool noArgument(const std::string& verb, const std::string& rest, Command& c) {
    if (rest.empty()) return true;
    c.error = verb + " takes no argument";
    return false;
}

// Where the word "if" stands in text at or after from (blanks around it), or npos.
size_t ifWord(const std::string& text, size_t from) {
    for (size_t i = from == 0 ? 1 : from; i + 2 <= text.size(); ++i) {
        if (lowerAscii(text.substr(i, 2)) != "if" || !separatesWords(text[i - 1])) continue;
        if (i + 2 == text.size() || separatesWords(text[i + 2])) return i;
    }
    return std::string::npos;
}

// [FILE:]LINE [if CONDITION]. A file name may hold " if " too: the condition begins at the
// first "if" before which the text is a place.
bool breakPlace(const std::string& verb, const std::string& rest, Command& c) {
    c.temporary = verb == "tbreak";
    if (place(rest, c)) return true;
    for (size_t at = ifWord(rest, 0); at != std::string::npos; at = ifWord(rest, at + 1)) {
        Command spot;
        if (!place(trimmed(rest.substr(0, at)), spot)) continue;
        c.file = spot.file;
        c.line = spot.line;
        c.expression = trimmed(rest.substr(at + 2));
        if (!c.expression.empty()) return true;
        break;
    }
    c.error = std::string("usage: ") + (c.temporary ? "tbreak" : "break") +
              " [FILE:]LINE [if CONDITION] (lines count from 1)";
    return false;
}

bool listPlace(const std::string& /*verb*/, const std::string& rest, Command& c) {
    if (rest.empty() || place(rest, c)) return true;
    c.error = "usage: list [[FILE:]LINE]";
    return false;
}

bool untilPlace(const std::string& /*verb*/, const std::string& rest, Command& c) {
    if (rest.empty() || place(rest, c)) return true;
    c.error = "usage: until [[FILE:]LINE]";
    return false;
}

// Numbers (of breakpoints, of displays), or none: all of them.
bool numbers(const std::string& verb, const std::string& rest, Command& c) {
    for (const std::string& w : words(rest)) {
        int n = 0;
        if (!positive(w, n)) {
            c.error = verb == "undisplay"
                          ? "usage: undisplay [N...] (without numbers: all displays)"
                          : "usage: " + verb + " [N...] (without numbers: all breakpoints)";
            return false;
        }
        c.numbers.push_back(n);
    }
    return true;
}

// condition N [EXPRESSION]: without one, the breakpoint stops at every hit again.
bool condition(const std::string& /*verb*/, const std::string& rest, Command& c) {
    size_t end = 0;
    while (end < rest.size() && !separatesWords(rest[end]))
        ++end;
    int n = 0;
    if (positive(rest.substr(0, end), n)) {
        c.numbers.push_back(n);
        c.expression = trimmed(rest.substr(end));
        return true;
    }
    c.error = "usage: condition N [CONDITION] (without one: breakpoint N stops at every hit)";
    return false;
}

// step N, next N, continue N, up N, down N: a count from 1, or none.
bool count(const std::string& verb, const std::string& rest, Command& c) {
    if (rest.empty() || positive(rest, c.count)) return true;
    c.error = "usage: " + verb + " [N] (N from 1)";
    return false;
}

bool frameNumber(const std::string& /*verb*/, const std::string& rest, Command& c) {
    if (rest.empty()) return true;
    if (rest == "0") {
        c.frame = 0;
        return true;
    }
    if (positive(rest, c.frame)) return true;
    c.error = "usage: frame [N] (0 is the current line's level; bt lists them)";
    return false;
}

bool expression(const std::string& verb, const std::string& rest, Command& c) {
    c.expression = rest;
    if (!rest.empty()) return true;
    c.error = "usage: " + verb + " EXPRESSION";
    return false;
}

// display EXPRESSION, or display alone: every display now.
bool maybeExpression(const std::string& /*verb*/, const std::string& rest, Command& c) {
    c.expression = rest;
    return true;
}

// set var NAME = EXPRESSION (or set variable ...): the name is one word.
bool assignment(const std::string& /*verb*/, const std::string& rest, Command& c) {
    size_t end = 0;
    while (end < rest.size() && !separatesWords(rest[end]))
        ++end;
    const std::string word = lowerAscii(rest.substr(0, end));
    const size_t equals = rest.find('=', end);
    if ((word == "var" || word == "variable") && equals != std::string::npos) {
        c.name = trimmed(rest.substr(end, equals - end));
        c.expression = trimmed(rest.substr(equals + 1));
        // One word, or one element of an array: a word and its indexes in parentheses.
        const size_t open = c.name.find('(');
        const bool element = open != std::string::npos && open > 0 && c.name.back() == ')' &&
                             words(c.name.substr(0, open)).size() == 1 &&
                             !separatesWords(c.name[open - 1]);
        if (!c.name.empty() && (words(c.name).size() == 1 || element) && !c.expression.empty())
            return true;
    }
    c.error = "usage: set var NAME = EXPRESSION";
    return false;
}

bool milliseconds(const std::string& /*verb*/, const std::string& rest, Command& c) {
    if (positive(rest, c.number) && c.number <= 60000) return true;
    c.error = "usage: sleep MILLISECONDS (at most 60000)";
    return false;
}

bool topic(const std::string& /*verb*/, const std::string& rest, Command& c) {
    c.topic = lowerAscii(rest);
    return true;
}

bool infoWhat(const std::string& /*verb*/, const std::string& rest, Command& c) {
    static const struct {
        const char* word;
        CommandKind kind;
    } kWhat[] = {
        {"breakpoints", CommandKind::InfoBreakpoints},
        {"break", CommandKind::InfoBreakpoints},
        {"b", CommandKind::InfoBreakpoints},
        {"exception", CommandKind::InfoException},
        {"e", CommandKind::InfoException},
        {"locals", CommandKind::InfoLocals},
        {"variables", CommandKind::InfoVariables},
        {"var", CommandKind::InfoVariables},
        {"display", CommandKind::InfoDisplay},
        {"frame", CommandKind::InfoFrame},
        {"f", CommandKind::InfoFrame},
        {"watchpoints", CommandKind::InfoWatchpoints},
        {"watch", CommandKind::InfoWatchpoints},
    };
    const std::string what = lowerAscii(rest);
    for (const auto& w : kWhat) {
        if (what != w.word) continue;
        c.kind = w.kind;
        return true;
    }
    c.error = "usage: info breakpoints | watchpoints | locals | variables | display | frame | "
              "exception";
    return false;
}

// Every verb, with the way it reads its arguments, in the order help lists them.
const Verb kVerbs[] = {
    {"break", "b", breakPlace, CommandKind::Break},
    {"tbreak", "tb", breakPlace, CommandKind::Break},
    {"watch", nullptr, expression, CommandKind::Watch},
    {"condition", nullptr, condition, CommandKind::Condition},
    {"enable", nullptr, numbers, CommandKind::Enable},
    {"disable", nullptr, numbers, CommandKind::Disable},
    {"delete", "d", numbers, CommandKind::Delete},
    {"clear", nullptr, noArgument, CommandKind::Clear},
    {"info", "i", infoWhat, CommandKind::InfoBreakpoints},
    {"run", "r", noArgument, CommandKind::Run},
    {"kill", "k", noArgument, CommandKind::Kill},
    {"continue", "c", count, CommandKind::Continue},
    {"step", "s", count, CommandKind::Step},
    {"next", "n", count, CommandKind::Next},
    {"until", "u", untilPlace, CommandKind::Until},
    {"finish", "fin", noArgument, CommandKind::Finish},
    {"pause", nullptr, noArgument, CommandKind::Pause},
    {"where", "w", noArgument, CommandKind::Where},
    {"list", "l", listPlace, CommandKind::List},
    {"backtrace", "bt", noArgument, CommandKind::Backtrace},
    {"frame", "f", frameNumber, CommandKind::Frame},
    {"up", nullptr, count, CommandKind::Up},
    {"down", nullptr, count, CommandKind::Down},
    {"print", "p", expression, CommandKind::Print},
    {"ptype", nullptr, expression, CommandKind::Ptype},
    {"whatis", nullptr, expression, CommandKind::Whatis},
    {"set", nullptr, assignment, CommandKind::SetVariable},
    {"display", nullptr, maybeExpression, CommandKind::Display},
    {"undisplay", nullptr, numbers, CommandKind::Undisplay},
    {"sleep", nullptr, milliseconds, CommandKind::Sleep},
    {"help", "h", topic, CommandKind::Help},
    {"?", nullptr, topic, CommandKind::Help},
    {"quit", "q", noArgument, CommandKind::Quit},
};

} // namespace

Command parseCommand(const std::string& text) {
    const std::string line = trimmed(text);
    Command c;
    if (line.empty()) return c;
    if (line[0] == '#') {
        c.kind = CommandKind::Comment;
        return c;
    }
    size_t end = 0;
    while (end < line.size() && !separatesWords(line[end]))
        ++end;
    const std::string word = line.substr(0, end);
    const std::string verb = lowerAscii(word);
    const std::string rest = trimmed(line.substr(end));
    for (const Verb& v : kVerbs) {
        if (verb != v.name && !(v.shortName && verb == v.shortName)) continue;
        c.kind = v.kind;
        if (v.read(v.name, rest, c)) return c;
        return invalid(c.error);
    }
    return invalid("unknown command '" + word + "' (try help)");
}

bool needsStoppedScript(const Command& c) {
    switch (c.kind) {
    case CommandKind::Continue:
    case CommandKind::Step:
    case CommandKind::Next:
    case CommandKind::Until:
    case CommandKind::Finish:
    case CommandKind::Where:
    case CommandKind::InfoException:
    case CommandKind::InfoFrame:
    case CommandKind::Print:
    case CommandKind::Ptype:
    case CommandKind::Whatis:
    case CommandKind::SetVariable:
    case CommandKind::InfoLocals:
    case CommandKind::InfoVariables:
    case CommandKind::Backtrace:
    case CommandKind::Up:
    case CommandKind::Down:
    case CommandKind::Frame:
        return true;
    case CommandKind::Display: // alone: shows every display now
        return c.expression.empty();
    case CommandKind::List:
        return c.line == 0;
    default:
        return false;
    }
}

Command repeatedOnEmptyLine(const Command& c) {
    switch (c.kind) {
    case CommandKind::Step:
    case CommandKind::Next:
    case CommandKind::Until:
    case CommandKind::Finish:
    case CommandKind::Continue:
        return c;
    case CommandKind::List: {
        Command more; // the next lines, wherever the last list began
        more.kind = CommandKind::List;
        return more;
    }
    default:
        return Command();
    }
}

std::vector<std::string> verbNames() {
    std::vector<std::string> names;
    for (const Verb& v : kVerbs)
        if (v.name[0] != '?') names.push_back(v.name);
    return names;
}

} // namespace kvodbg
