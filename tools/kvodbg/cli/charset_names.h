// The character sets a terminal is set to, by the names Unix locales give them ("UTF-8",
// "ISO-8859-1", "EUC-JP", "ANSI_X3.4-1968"), as the Windows code pages that convert them.
#pragma once

#include <string>

namespace kvodbg {

// The code page of a character set's name (letter case, '-' and '_' ignored); 0 when the
// name is not known.
unsigned codePageOfCharset(const std::string& name);

} // namespace kvodbg
