#include "kvodbg/session/line_map.h"

#include "common/text.h"

namespace kvodbg {
namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads "_d F,L" at text[at] for the given file; returns L, or -1 when no such marker
// stands there. `end` is set past the marker.
int markerAt(const std::string& text, size_t at, int file, size_t& end) {
    if (text.compare(at, 3, "_d ") != 0) return -1;
    size_t i = at + 3;
    long f = 0, l = 0;
    const size_t fileStart = i;
    while (i < text.size() && digit(text[i]) && i - fileStart < 9)
        f = f * 10 + (text[i++] - '0');
    if (i == fileStart || i >= text.size() || text[i] != ',' || f != file) return -1;
    const size_t lineStart = ++i;
    while (i < text.size() && digit(text[i]) && i - lineStart < 9)
        l = l * 10 + (text[i++] - '0');
    if (i == lineStart) return -1;
    end = i;
    return static_cast<int>(l);
}

// The marker that the rewriter puts at the start of a line, by the line's kind: a statement
// starts with it, a label carries it after the label and a colon, an else after "else{" or
// "else:". Directives and includes start with '#' and carry none (-1).
int leadingMarker(const std::string& line, int file, size_t& end) {
    if (line.compare(0, 5, "else{") == 0 || line.compare(0, 5, "else:") == 0) {
        const int l = markerAt(line, 5, file, end);
        if (l >= 0) return l;
    }
    if (!line.empty() && line[0] == '*') {
        size_t i = 1;
        while (i < line.size() && line[i] != '\t' && line[i] != '\r' && line[i] != ':' &&
               line[i] != ' ')
            ++i;
        if (i < line.size() && line[i] == ':') return markerAt(line, i + 1, file, end);
        return -1;
    }
    return markerAt(line, 0, file, end);
}

} // namespace

LineMap LineMap::fromInstrumented(int file, const std::string& instrumented) {
    LineMap map;
    const std::vector<std::string> lines = kvotools::splitLines(instrumented);
    map.firstIndex_.assign(lines.size(), -1);
    map.firstMarked_.assign(lines.size(), -1);
    int next = 0; // the index the next piece has
    auto place = [&](int index, int line, bool marked) {
        if (index < next) return; // indexes only rise: anything else is text of the script
        // Skipped indexes are directive pieces that a NUL byte joined to the piece before
        // them: they stand where that piece stands, not on this line.
        const int joined = map.lineOfIndex_.empty() ? line : map.lineOfIndex_.back();
        while (static_cast<int>(map.lineOfIndex_.size()) < index)
            map.lineOfIndex_.push_back(joined);
        map.lineOfIndex_.push_back(line);
        if (map.firstIndex_[line] < 0) map.firstIndex_[line] = index;
        if (marked && map.firstMarked_[line] < 0) map.firstMarked_[line] = index;
        next = index + 1;
    };
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& text = lines[n];
        const int line = static_cast<int>(n);
        size_t end = 0;
        int index = leadingMarker(text, file, end);
        if (index < 0) {
            place(next, line, false); // a directive or include piece takes the next index
            index = next - 1;
            end = 0;
        } else {
            place(index, line, true);
        }
        // The later pieces of a long line follow on the same line, each with its marker
        // and the next index; a marker with any other index is the script's own text.
        for (size_t at = text.find("_d ", end); at != std::string::npos;
             at = text.find("_d ", at + 1)) {
            size_t markerEnd = 0;
            if (markerAt(text, at, file, markerEnd) != next) continue;
            // A piece's marker ends the prefix of a statement or an else (a colon follows)
            // or follows a label's colon; "_d 0,1" inside a string is neither.
            const bool prefix = (markerEnd < text.size() && text[markerEnd] == ':') ||
                                (at > 0 && text[at - 1] == ':');
            if (prefix) place(next, line, true);
        }
    }
    return map;
}

int LineMap::lineOf(int index) const {
    if (index < 0 || index >= static_cast<int>(lineOfIndex_.size())) return -1;
    return lineOfIndex_[index];
}

int LineMap::firstIndexOn(int line) const {
    if (line < 0 || line >= lineCount()) return -1;
    return firstIndex_[line];
}

int LineMap::firstReportedOn(int line) const {
    if (line < 0 || line >= lineCount()) return -1;
    return firstMarked_[line];
}

int LineMap::firstSharedLine() const {
    for (size_t i = 1; i < lineOfIndex_.size(); ++i)
        if (lineOfIndex_[i] == lineOfIndex_[i - 1]) return lineOfIndex_[i];
    return -1;
}

} // namespace kvodbg
