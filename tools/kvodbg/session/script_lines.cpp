/*
 * Reads labels, gosubs and returns from script lines and answers from them how control moved
 * between two places. Each line passes through codeOf, which removes what is not code, then
 * through lowerAscii, and lineFlow picks the facts out of the result. ScriptFlow keeps them by
 * file and line, both from 0, so setFile comes before any query about that file. The code page is
 * passed along the whole way, because the second byte of a two-byte character can look like ASCII.
 */
#include "kvodbg/session/script_lines.h"

#include <ctype.h>

#include "common/text.h"

namespace kvodbg {
namespace {

bool isNameChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return isalnum(u) || c == '_' || c == '@' || u >= 0x80;
}

// The statement code of a line: strings blanked, comments cut, so words are found only
// where a statement can be.
std::string codeOf(const std::string& line, unsigned codePage) {
    std::string code;
    bool inString = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // In CP932 a second byte can be 0x5C, the backslash. Taken alone inside a string it would
        // swallow the closing quote, and the code after the string would be lost. Both branches
        // add two bytes, so the width is kept.
        if (kvotools::charLength(line, i, codePage) == 2) { // a character, not a quote or escape
            code += inString ? "  " : line.substr(i, 2);
            ++i;
            continue;
        }
        if (inString) {
            if (c == '\\' && i + 1 < line.size()) {
                ++i;
            } else if (c == '"') {
                // The closing quote becomes a blank like the rest of the string, so words on
                // either side of a string do not run together.
                inString = false;
            }
            code += ' ';
            continue;
        }
        if (c == '"') {
            inString = true;
            code += ' ';
        } else if (c == ';' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
            break;
        } else {
            code += c;
        }
    }
    return code;
}

// The position after the whole word `word` (already lower-case) at or after from, or npos.
size_t findWord(const std::string& lower, const std::string& word, size_t from) {
    for (size_t at = lower.find(word, from); at != std::string::npos;
         at = lower.find(word, at + 1)) {
        // A match inside a longer name, such as "return" in "return_code", is passed over and the
        // search resumes one byte later.
        const bool startOk = at == 0 || !isNameChar(lower[at - 1]);
        const size_t end = at + word.size();
        const bool endOk = end >= lower.size() || !isNameChar(lower[end]);
        if (startOk && endOk) return end;
    }
    return std::string::npos;
}

std::string labelName(const std::string& text, size_t at, unsigned codePage) {
    const size_t start = at;
    // Steps by whole characters, so isNameChar judges only a character's first byte; a second byte
    // that is no letter or digit cannot cut the label short.
    while (at < text.size() && isNameChar(text[at]))
        at += kvotools::charLength(text, at, codePage);
    return text.substr(start, at - start);
}

} // namespace

// The search includes line itself and returns -1 when no reported line is left.
int nextReportedLine(const std::vector<bool>& reported, int line) {
    for (size_t i = line < 0 ? 0 : static_cast<size_t>(line); i < reported.size(); ++i)
        if (reported[i]) return static_cast<int>(i);
    return -1;
}

LineFlow lineFlow(const std::string& line, unsigned codePage) {
    LineFlow flow;
    const std::string code = codeOf(line, codePage);
    const std::string lower = kvotools::lowerAscii(code, codePage);
    size_t i = 0;
    while (i < lower.size() && kvotools::isBlank(lower[i]))
        ++i;
    size_t rest = i; // where the line's statements begin
    if (i < lower.size() && lower[i] == '*') {
        flow.label = labelName(lower, i + 1, codePage);
        // The label was cut from lower unchanged, so its size is also the distance to what follows
        // it.
        rest = i + 1 + flow.label.size();
    }
    // Nothing but blanks and empty statements (after a label, if any): the line does nothing.
    while (rest < lower.size() && (kvotools::isBlank(lower[rest]) || lower[rest] == ':'))
        ++rest;
    // "*a :" is idle and "*a : end" is not. A line with only a comment is idle too, because codeOf
    // has already cut the comment.
    flow.idle = rest == lower.size();
    const size_t gosub = findWord(lower, "gosub", 0);
    if (gosub != std::string::npos) {
        // gosub is the position just after the word, so blanks before the '*' are allowed: "gosub
        // *Sub" gives "sub".
        size_t j = gosub;
        while (j < lower.size() && kvotools::isBlank(lower[j]))
            ++j;
        if (j < lower.size() && lower[j] == '*')
            flow.gosubTarget = labelName(lower, j + 1, codePage);
    }
    flow.returns = findWord(lower, "return", 0) != std::string::npos;
    return flow;
}

void ScriptFlow::setFile(int file, const std::vector<std::string>& lines, unsigned codePage) {
    if (file < 0) return;
    // Grows the table only when needed, so a lower index set later leaves the other files' lines
    // alone.
    if (files_.size() <= static_cast<size_t>(file)) files_.resize(static_cast<size_t>(file) + 1);
    std::vector<LineFlow>& flows = files_[static_cast<size_t>(file)];
    flows.clear();
    for (const std::string& line : lines)
        flows.push_back(lineFlow(line, codePage));
}

const LineFlow& ScriptFlow::at(int file, int line) const {
    // Stands in for any place outside the table; its label and target are empty, so the queries
    // below need no range checks of their own.
    static const LineFlow none;
    if (file < 0 || line < 0 || static_cast<size_t>(file) >= files_.size()) return none;
    const std::vector<LineFlow>& flows = files_[static_cast<size_t>(file)];
    return static_cast<size_t>(line) < flows.size() ? flows[static_cast<size_t>(line)] : none;
}

bool ScriptFlow::insideSubroutine(int file, int line) const {
    if (file < 0 || static_cast<size_t>(file) >= files_.size()) return false;
    const int last = static_cast<int>(files_[static_cast<size_t>(file)].size()) - 1;
    // Starts at the file's last line when line lies beyond it, so a huge number costs no long
    // walk. A file without lines gives last = -1 and the loop does not run.
    for (int l = line < last ? line : last; l >= 0; --l) {
        const std::string& label = at(file, l).label;
        if (label.empty()) continue;
        // Every file is searched, as the gosub may stand in another file than the label.
        for (const std::vector<LineFlow>& flows : files_)
            for (const LineFlow& f : flows)
                if (f.gosubTarget == label) return true;
        return false;
    }
    return false;
}

bool ScriptFlow::entered(int fromFile, int fromLine, int toFile, int toLine) const {
    const std::string& target = at(fromFile, fromLine).gosubTarget;
    // An empty target must fail first, or it would equal the empty label of an ordinary line.
    return !target.empty() && at(toFile, toLine).label == target;
}

bool ScriptFlow::returned(int fromFile, int fromLine, int toFile, int toLine) const {
    return at(fromFile, fromLine).returns && !(toFile == fromFile && toLine == fromLine + 1);
}

} // namespace kvodbg
