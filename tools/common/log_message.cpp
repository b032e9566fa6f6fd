/*
 * Splits a logpoint's message into text and expressions, puts the values in at a hit, and
 * separates logpoint lines from the rest of a host's output. parseLogMessage makes the pieces;
 * renderLogMessage walks them and asks the caller's function for each expression's value.
 * HostOutputSplitter works apart from these two: add gathers bytes, and take cuts them into lines,
 * keeping an unfinished line and lineStart_ for the next call.
 */
#include "common/log_message.h"

#include "common/text.h"
#include "kvodebug_values.h"

namespace kvodbg {
namespace {

// Where the "}" that closes the expression opened at `open` stands, skipping strings; npos
// when none does.
size_t closingBrace(const std::string& m, size_t open, unsigned codePage) {
    bool inString = false;
    for (size_t i = open + 1; i < m.size(); ++i) {
        const char c = m[i];
        if (kvotools::charLength(m, i, codePage) == 2) {
            ++i; // a two-byte character: its second byte is no brace, quote or backslash
            continue;
        }
        if (inString) {
            // Within a string a backslash takes the next byte with it, so an escaped quote does
            // not end the string: in {f("}\"")} only the last brace closes.
            if (c == '\\' && i + 1 < m.size())
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '}') {
            return i;
        }
    }
    return std::string::npos;
}

std::string trimmed(const std::string& s) {
    size_t from = 0, to = s.size();
    while (from < to && kvotools::isBlank(s[from]))
        ++from;
    while (to > from && kvotools::isBlank(s[to - 1]))
        --to;
    return s.substr(from, to - from);
}

// Joins text to the piece before it unless that is an expression. The parser can so add one byte
// at a time, and "a{{b" still gives the single piece "a{b".
void addText(std::vector<LogPiece>& pieces, const std::string& text) {
    if (text.empty()) return;
    if (pieces.empty() || pieces.back().expression)
        pieces.push_back(LogPiece{false, text, std::string()});
    else
        pieces.back().text += text;
}

} // namespace

std::vector<LogPiece> parseLogMessage(const std::string& m, unsigned codePage) {
    std::vector<LogPiece> pieces;
    for (size_t i = 0; i < m.size();) {
        const size_t length = kvotools::charLength(m, i, codePage);
        if (length == 2) {
            addText(pieces, m.substr(i, 2));
            i += 2;
            continue;
        }
        const char c = m[i];
        // Doubled braces are tested before an expression is looked for, so "{{n}}" becomes the
        // text "{n}" and n is not asked for.
        if ((c == '{' || c == '}') && i + 1 < m.size() && m[i + 1] == c) {
            addText(pieces, std::string(1, c));
            i += 2;
            continue;
        }
        if (c == '{') {
            const size_t close = closingBrace(m, i, codePage);
            const std::string written =
                close == std::string::npos ? std::string() : m.substr(i + 1, close - i - 1);
            const std::string expression = trimmed(written);
            if (!expression.empty()) {
                pieces.push_back(LogPiece{true, expression, written});
                i = close + 1;
                continue;
            }
        }
        // A "{" without a close, or with only blanks up to it, also ends here. Only the brace
        // itself is taken and the scan goes on right after it, so "{ }" comes out unchanged.
        addText(pieces, std::string(1, c));
        ++i;
    }
    return pieces;
}

std::string renderLogMessage(const std::vector<LogPiece>& pieces,
                             const std::function<LogValue(const std::string&)>& valueOf) {
    std::string out;
    for (const LogPiece& p : pieces) {
        if (!p.expression) {
            out += p.text;
            continue;
        }
        const LogValue v = valueOf(p.text);
        switch (v.kind) {
        case LogValue::Kind::Value:
            out += v.text;
            break;
        case LogValue::Kind::Error:
            out += "{" + p.text + ": " + v.text + "}";
            break;
        case LogValue::Kind::Unavailable:
            // written still has the blanks that text lost, so "{ n }" is printed back exactly,
            // where an error would give "{n: why}".
            out += "{" + p.written + "}";
            break;
        }
    }
    return out;
}

std::vector<HostOutputPiece> HostOutputSplitter::take(bool wholeLinesOnly) {
    static const std::string marker = KVO_ACTIONS_LOG_MARKER;
    std::vector<HostOutputPiece> pieces;
    const auto text = [&pieces](const std::string& t) {
        if (t.empty()) return;
        if (pieces.empty() || pieces.back().log)
            pieces.push_back({false, t});
        else
            pieces.back().text += t;
    };
    size_t at = 0;
    while (at < pending_.size()) {
        const size_t newline = pending_.find('\n', at);
        if (newline == std::string::npos && wholeLinesOnly) break;
        const size_t end = newline == std::string::npos ? pending_.size() : newline + 1;
        // The marker counts only at the start of a line. After a call that passed on half a line,
        // lineStart_ is false and the next bytes continue that line, even if they match the
        // marker.
        const bool marked = lineStart_ && pending_.compare(at, marker.size(), marker) == 0;
        if (marked) {
            const size_t from = at + marker.size();
            const size_t to = newline == std::string::npos ? end : newline;
            pieces.push_back({true, from <= to ? pending_.substr(from, to - from) : std::string()});
        } else {
            text(pending_.substr(at, end - at));
        }
        lineStart_ = newline != std::string::npos;
        at = end;
    }
    // Drops only what was passed on. With "ab\ncd" and wholeLinesOnly, "ab\n" is returned and "cd"
    // waits for more bytes.
    pending_.erase(0, at);
    return pieces;
}

} // namespace kvodbg
