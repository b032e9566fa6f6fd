// Whether a script is UTF-8 text where the host reads another code page. A Linux user's files
// are UTF-8; the plug-in and the host read scripts, and the names they include, in the
// system's ANSI code page, where such text is other characters: an include's name is a file
// that is not there, and the script prints mojibake. The session core says so once, with
// what to do, to both front-ends.
#pragma once

#include <string>
#include <vector>

namespace kvodbg {

// Valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) that holds at least
// one character beyond ASCII. Text in a legacy code page seldom is: Shift_JIS and the
// Windows code pages put bytes of 0x80 to 0xBF where UTF-8 wants a leading byte.
bool isUtf8BeyondAscii(const std::string& text);

// The one note for these files (their names as the script gives them) under that code page;
// `fits`: whether the code page can write all their characters.
std::string utf8ScriptNote(const std::vector<std::string>& names, unsigned codePage, bool fits);

} // namespace kvodbg
