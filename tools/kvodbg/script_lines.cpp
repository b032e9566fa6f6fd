/*
 * Works out from text alone which script lines the host reports and how control moves between
 * subroutines. reportedLines looks for the "_d F,L" statements in an instrumented file, and
 * nextReportedLine searches its result. Separately, lineFlow reduces a source line to its label,
 * gosub target and return flag, and ScriptFlow stores these by file and line. setFile has to fill
 * a file before the queries can find anything in it; they all read through at, which answers
 * unknown places with an empty LineFlow.
 */
#include "kvodbg/script_lines.h"

#include <ctype.h>

#include "common/text.h"

namespace kvodbg {
namespace {

// Bytes from 0x80 up count as part of a name, so labels in other scripts than Latin stay whole.
// The cast matters: isalnum is undefined for a negative char.
bool isNameChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return isalnum(u) || c == '_' || c == '@' || u >= 0x80;
}

// Stops after nine digits, because 999999999 still fits a 32-bit long. Leaves i on the first
// character not taken, and returns false when there is no digit at all.
bool readNumber(const std::string& s, size_t& i, long& value) {
    const size_t start = i;
    value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 9)
        value = value * 10 + (s[i++] - '0');
    return i > start;
}

// The statement code of a line: strings blanked, comments cut, so words are found only
// where a statement can be.
std::string codeOf(const std::string& line) {
    std::string code;
    bool inString = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            // The escaped character is skipped with its backslash, so \" does not end the string.
            // Such a pair leaves a single blank, so positions in the result can lie before those
            // in the line.
            if (c == '\\' && i + 1 < line.size()) {
                ++i;
            } else if (c == '"') {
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
        // Both neighbours must be outside a name: "gosub" is not found in "mygosub" or "gosub2",
        // and the search then goes on one character further.
        const bool startOk = at == 0 || !isNameChar(lower[at - 1]);
        const size_t end = at + word.size();
        const bool endOk = end >= lower.size() || !isNameChar(lower[end]);
        if (startOk && endOk) return end;
    }
    return std::string::npos;
}

std::string labelName(const std::string& text, size_t at) {
    std::string name;
    while (at < text.size() && isNameChar(text[at]))
        name += text[at++];
    return name;
}

} // namespace

std::vector<bool> reportedLines(const std::string& instrumented, int fileIndex, size_t lineCount) {
    std::vector<bool> reported(lineCount, false);
    // The instrumented file's lines are the copy's lines one for one; its line indexes are
    // not (a line of more than 1999 bytes takes one per piece), so the line counts.
    const std::vector<std::string> lines = kvotools::splitLines(instrumented);
    // Lines past lineCount are ignored, and lines that the instrumented text lacks stay false.
    for (size_t n = 0; n < lines.size() && n < lineCount; ++n) {
        const std::string& line = lines[n];
        // The rewriter puts its statement first on a line, after a label ("*a:_d 1,1"), or
        // after an else ("else{_d 0,5:"); the first one of a line is the rewriter's.
        for (size_t at = line.find("_d "); at != std::string::npos; at = line.find("_d ", at + 1)) {
            // Here "_d" is only the tail of a longer name, as in "my_d 1,2", so the search goes
            // on.
            if (at > 0 && isNameChar(line[at - 1])) continue;
            size_t i = at + 3;
            long file = 0, index = 0;
            if (!readNumber(line, i, file) || i >= line.size() || line[i] != ',') continue;
            ++i;
            if (!readNumber(line, i, index)) continue;
            // The first well-formed statement settles the line even when its file number differs:
            // with fileIndex 0, "_d 1,4" leaves the line unmarked and ends the search.
            if (file == fileIndex && index >= 0) reported[n] = true;
            break;
        }
    }
    return reported;
}

int nextReportedLine(const std::vector<bool>& reported, int line) {
    // The given line itself counts, a negative one starts at 0, and one past the end gives -1.
    for (size_t i = line < 0 ? 0 : static_cast<size_t>(line); i < reported.size(); ++i)
        if (reported[i]) return static_cast<int>(i);
    return -1;
}

LineFlow lineFlow(const std::string& line) {
    LineFlow flow;
    const std::string code = codeOf(line);
    const std::string lower = kvotools::lowerAscii(code);
    size_t i = 0;
    while (i < lower.size() && kvotools::isBlank(lower[i]))
        ++i;
    // The label comes from the lowered text, as the gosub target does, so "*Main" and "gosub
    // *main" compare equal.
    if (i < lower.size() && lower[i] == '*') flow.label = labelName(lower, i + 1);
    // Only the first gosub of a line is looked at, and a target is stored only when a '*' follows
    // it after optional blanks.
    const size_t gosub = findWord(lower, "gosub", 0);
    if (gosub != std::string::npos) {
        size_t j = gosub;
        while (j < lower.size() && kvotools::isBlank(lower[j]))
            ++j;
        if (j < lower.size() && lower[j] == '*') flow.gosubTarget = labelName(lower, j + 1);
    }
    flow.returns = findWord(lower, "return", 0) != std::string::npos;
    return flow;
}

void ScriptFlow::setFile(int file, const std::vector<std::string>& lines) {
    if (file < 0) return;
    // Files may be set in any order; the indexes skipped by the resize hold no lines until their
    // own call. Setting a file again replaces its lines.
    if (files_.size() <= static_cast<size_t>(file)) files_.resize(static_cast<size_t>(file) + 1);
    std::vector<LineFlow>& flows = files_[static_cast<size_t>(file)];
    flows.clear();
    for (const std::string& line : lines)
        flows.push_back(lineFlow(line));
}

const LineFlow& ScriptFlow::at(int file, int line) const {
    // One shared empty value lets callers use the result without a check. A reference into files_
    // holds only until the next setFile, which may move or clear the entries.
    static const LineFlow none;
    if (file < 0 || line < 0 || static_cast<size_t>(file) >= files_.size()) return none;
    const std::vector<LineFlow>& flows = files_[static_cast<size_t>(file)];
    return static_cast<size_t>(line) < flows.size() ? flows[static_cast<size_t>(line)] : none;
}

bool ScriptFlow::insideSubroutine(int file, int line) const {
    // The nearest label at or above the line decides: the line is inside when some gosub in any
    // file names that label. Labels further up are not tried.
    for (int l = line; l >= 0; --l) {
        const std::string& label = at(file, l).label;
        if (label.empty()) continue;
        for (const std::vector<LineFlow>& flows : files_)
            for (const LineFlow& f : flows)
                if (f.gosubTarget == label) return true;
        return false;
    }
    return false;
}

bool ScriptFlow::entered(int fromFile, int fromLine, int toFile, int toLine) const {
    // Without the test for an empty target, a line with no gosub would seem to enter every line
    // with no label.
    const std::string& target = at(fromFile, fromLine).gosubTarget;
    return !target.empty() && at(toFile, toLine).label == target;
}

bool ScriptFlow::returned(int fromFile, int fromLine, int toFile, int toLine) const {
    return at(fromFile, fromLine).returns && !(toFile == fromFile && toLine == fromLine + 1);
}

} // namespace kvodbg
