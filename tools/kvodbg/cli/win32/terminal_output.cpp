/*
 * Prints text at the terminal: say() formats the whole message first and hands it to write(),
 * which converts it if a code page is set and flushes stdout every time.
 */
#include "kvodbg/cli/win32/terminal_output.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

#include "kvodbg/session/win32/text_encoding.h"

namespace kvodbg::cli {

unsigned g_terminalCodePage = 0;

void write(const std::string& ansi) {
    const std::string text = g_terminalCodePage ? recode(ansi, CP_ACP, g_terminalCodePage) : ansi;
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char small[512];
    va_list again;
    // The first vsnprintf uses up args; a second pass needs this copy.
    va_copy(again, args);
    const int n = vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        // Room for the terminating zero: 600 characters take 601, then shrink back.
        text.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    va_end(args);
    write(text);
}

} // namespace kvodbg::cli
