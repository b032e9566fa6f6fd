// Small text helpers that the reference programs share: two-byte characters, ASCII case
// folding, blanks, whole files and their lines.
//
// Text in the tools is 8-bit: in the system's ANSI code page (scripts, file names, the host's
// values, kvodbg's commands and reports) or, in the debug adapter's protocol, UTF-8. In a
// double-byte code page (932, Shift_JIS; 936, 949, 950) a lead byte and the byte after it
// are one character, and that second byte may be any of 0x40..0xFC: a backslash (the 0x5C of
// "\x95\x5c", a kanji), a letter (0x41 in "\x83\x41", a katakana that is not "\x83\x61"),
// '|', '{'. So every scanner of such text and every case fold steps over whole characters,
// with the rule here. UTF-8 needs no such care: the bytes of its multi-byte characters are
// never ASCII. Nothing folds or classifies bytes beyond ASCII.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace kvotools {

// The code page number Windows gives UTF-8, for text that is in it.
constexpr unsigned kUtf8CodePage = 65001;

// The ANSI code page of the programs' text: each program's win32 layer sets it from
// GetACP() at its start, before any other thread runs; 932 until then, as the native tests
// run.
void setAnsiCodePage(unsigned codePage);
unsigned ansiCodePage();

// Whether c is the first byte of a two-byte character in the code page: 0x81..0x9F and
// 0xE0..0xFC in 932, 0x81..0xFE in 936, 949 and 950, none in any other code page.
bool isLeadByte(char c, unsigned codePage = ansiCodePage());

// The bytes of the character at text[i] (i < text.size()): 2 for a lead byte and the byte
// after it, else 1. No character's second byte is below 0x40, so a lead byte before a quote,
// a blank, a colon, a digit or a line end (a broken text) stands alone and leaves it be.
inline size_t charLength(const std::string& text, size_t i, unsigned codePage = ansiCodePage()) {
    return i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x40 &&
                   isLeadByte(text[i], codePage)
               ? 2
               : 1;
}

// Where the last character of text that is one of the single bytes in chars ("\\/") stands,
// or npos; the second byte of a two-byte character is never one.
size_t findLastChar(const std::string& text, const char* chars, unsigned codePage = ansiCodePage());

// A copy of s with A..Z folded to a..z; every other byte as it is, and the second byte of a
// two-byte character too.
std::string lowerAscii(std::string s, unsigned codePage = ansiCodePage());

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
