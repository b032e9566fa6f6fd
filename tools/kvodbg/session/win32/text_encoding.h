// Text between the system's ANSI code page (scripts, file names and paths, Shift_JIS on a
// Japanese system) and UTF-8 (the debug adapter's protocol), and paths between Windows and
// Unix form under Wine.
#pragma once

#include <string>

namespace kvodbg {

// ANSI code page text as UTF-8; a byte the code page does not map becomes U+FFFD.
std::string ansiToUtf8(const std::string& text);
// The same in place: text that is ASCII, as most is, is left as it is without a copy.
void makeUtf8(std::string& text);
// UTF-8 as ANSI code page text; false when the text is not UTF-8 or has a character the
// code page cannot write.
bool utf8ToAnsi(const std::string& text, std::string& ansi);

// Text from one code page to another (0 for the ANSI code page); a character the target
// cannot write becomes its default character ('?'), and bytes that are no text in the
// source become U+FFFD or are dropped, as the platform converts them.
std::string recode(const std::string& text, unsigned fromCodePage, unsigned toCodePage);
// The same, but false where anything is lost: bytes that are no text in the source, or a
// character the target cannot write (no default character, no best fit).
bool recodeExactly(const std::string& text, unsigned fromCodePage, unsigned toCodePage,
                   std::string& out);

// Under Wine, an absolute Unix path (UTF-8) as a Windows path (ANSI), and back, through
// kernel32's wine_get_dos_file_name and wine_get_unix_file_name. False where they are not
// there (on Windows) or cannot convert the path.
bool unixToWindowsPath(const std::string& unixPath, std::string& windowsPath);
bool windowsToUnixPath(const std::string& windowsPath, std::string& unixPath);
// Whether those two can work here: the program runs under Wine.
bool unixPathsAvailable();

} // namespace kvodbg
