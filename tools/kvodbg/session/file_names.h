// How the debugger tells file names apart: the encoder's file list, the names a user or an
// editor gives, and the one rule by which two paths name the same file here (ASCII letter
// case folded, / and \ alike, as the platform compares file names).
#pragma once

#include <string>
#include <vector>

#include "common/text.h"

namespace kvodbg {

// A path in the form in which equal paths are equal text: ASCII letters folded to lower
// case, every / turned into \ (bytes beyond ASCII are kept, and so is the second byte of a
// two-byte character: "\x83\x41" and "\x83\x61" are two names). In the ANSI code page
// unless told that the path is UTF-8 (a client's, in the debug adapter).
std::string pathKey(const std::string& path, unsigned codePage = kvotools::ansiCodePage());

// Whether two paths in the ANSI code page name the same file by pathKey.
bool samePath(const std::string& a, const std::string& b);

// The encoder's file list ("name\r\n" per file) as names; entry k names file index k.
std::vector<std::string> parseFileList(const char* list);

// The file indexes whose entry is the given name by pathKey; a name without a directory
// also matches an entry's last part (after its last backslash, never a character's second
// byte). In the ANSI code page.
std::vector<int> findFileIndexes(const std::vector<std::string>& files, const std::string& name);

} // namespace kvodbg
