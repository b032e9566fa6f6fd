/*
 * Holds the process-wide ANSI code page and the helpers that search, fold, trim and split 8-bit
 * text or read it from a file. findLastChar and lowerAscii go forward by charLength, which asks
 * isLeadByte, so they step over the second byte of a two-byte character. The stored code page is
 * their default argument, so it has to be set before text in another page is handled.
 */
#include "common/text.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

namespace kvotools {
namespace {

std::atomic<unsigned> ansi{932};

} // namespace

void setAnsiCodePage(unsigned codePage) {
    ansi.store(codePage, std::memory_order_relaxed);
}

unsigned ansiCodePage() {
    return ansi.load(std::memory_order_relaxed);
}

bool isLeadByte(char c, unsigned codePage) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (codePage) {
    case 932: // Shift_JIS
        return (u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC);
    case 936: // GBK
    case 949: // Unified Hangul
    case 950: // Big5
        return u >= 0x81 && u <= 0xFE;
    default:
        return false;
    }
}

size_t findLastChar(const std::string& text, const char* chars, unsigned codePage) {
    size_t last = std::string::npos;
    // The scan runs forward because a byte met from the end does not show whether it belongs to a
    // lead byte. strchr also finds the terminating NUL of chars, so a zero byte in text is
    // excluded first.
    for (size_t i = 0; i < text.size(); i += charLength(text, i, codePage))
        if (text[i] != '\0' && strchr(chars, text[i])) last = i;
    return last;
}

std::string lowerAscii(std::string s, unsigned codePage) {
    // The step is computed after the fold. That changes nothing, as neither a capital nor its
    // small letter is a lead byte.
    for (size_t i = 0; i < s.size(); i += charLength(s, i, codePage))
        if (s[i] >= 'A' && s[i] <= 'Z') s[i] = static_cast<char>(s[i] - 'A' + 'a');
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
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. After an
    // error content keeps the part already read.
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
    // A final line end adds no empty line: "a\n" gives one line, "a\nb" two.
    if (pending) {
        if (!current.empty() && current.back() == '\r') current.pop_back();
        lines.push_back(current);
    }
    return lines;
}

} // namespace kvotools
