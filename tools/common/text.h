// Small text helpers that the reference programs share: ASCII case folding, blanks, whole
// files and their lines. Scripts are 8-bit text in the system's code page, so nothing here
// folds or classifies bytes beyond ASCII.
#pragma once

#include <string>
#include <vector>

namespace kvotools {

// A copy of s with A..Z folded to a..z; every other byte as it is.
std::string lowerAscii(std::string s);

// A space or a TAB: the blanks a script line may start with.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// A source line as the user reads it in a report: leading blanks dropped.
std::string trimmedLine(const std::string& line);

// The whole content of a file, read in binary; false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& content);

// The lines of a text: LF or CR LF ends a line, a byte 0x1A ends the text, and a last line
// without a line end still counts.
std::vector<std::string> splitLines(const std::string& content);

} // namespace kvotools
