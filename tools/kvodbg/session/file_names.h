// How the debugger tells file names apart: the encoder's file list, the names a user or an
// editor gives, and the one rule by which two paths name the same file here (ASCII letter
// case folded, / and \ alike, as the platform compares file names).
#pragma once

#include <string>
#include <vector>

namespace kvodbg {

// A path in the form in which equal paths are equal text: ASCII letters folded to lower
// case, every / turned into \ (bytes beyond ASCII are kept: names are in the ANSI code page).
std::string pathKey(const std::string& path);

// Whether two paths name the same file by pathKey.
bool samePath(const std::string& a, const std::string& b);

// The encoder's file list ("name\r\n" per file) as names; entry k names file index k.
std::vector<std::string> parseFileList(const char* list);

// The file indexes whose entry is the given name by pathKey; a name without a directory
// also matches an entry's last part.
std::vector<int> findFileIndexes(const std::vector<std::string>& files, const std::string& name);

} // namespace kvodbg
