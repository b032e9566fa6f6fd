// kvodbg's output at the terminal, in the terminal's character set. Everything kvodbg knows
// is text in the system's ANSI code page (names, source lines, the host's output); the
// terminal may read another (UTF-8 on a Linux terminal).
#pragma once

#include <string>

namespace kvodbg::cli {

extern unsigned g_terminalCodePage; // 0: the ANSI code page, nothing converted

void write(const std::string& ansi);
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kvodbg::cli
