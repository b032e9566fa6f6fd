#include "common/text.h"

#include <stdio.h>

namespace kvotools {

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimmedLine(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    return line.substr(i);
}

bool readWholeFile(const std::string& path, std::string& content) {
    content.clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        content.append(buffer, n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

std::vector<std::string> splitLines(const std::string& content) {
    std::vector<std::string> lines;
    std::string current;
    bool pending = false; // something of a last line without a line end
    for (char c : content) {
        if (c == '\x1a') break;
        if (c == '\n') {
            if (!current.empty() && current.back() == '\r') current.pop_back();
            lines.push_back(current);
            current.clear();
            pending = false;
            continue;
        }
        current += c;
        pending = true;
    }
    if (pending) {
        if (!current.empty() && current.back() == '\r') current.pop_back();
        lines.push_back(current);
    }
    return lines;
}

} // namespace kvotools
