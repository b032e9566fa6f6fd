/*
 * Converts text between code pages by way of UTF-16, and paths through functions that Wine's
 * kernel32 exports. One helper widens the input and the other narrows the result; each sets ok
 * afresh, so a caller that must notice a failed first half reads it before starting the second.
 * Converters that return a string give an empty one on failure, and those that return bool report
 * it.
 */
#include "kvodbg/session/win32/text_encoding.h"

#include <windows.h>

namespace kvodbg {
namespace {

// The first call has no buffer and only measures; the second fills a string of exactly that size.
// The length is passed explicitly, so no terminating zero is counted. Empty text is answered
// beforehand because the API fails on a length of 0.
std::wstring toWide(const std::string& text, UINT codePage, DWORD flags, bool& ok) {
    ok = true;
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    if (n <= 0) {
        ok = false;
        return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string fromWide(const std::wstring& wide, UINT codePage, bool& ok, DWORD flags = 0) {
    ok = true;
    if (wide.empty()) return std::string();
    BOOL usedDefault = FALSE;
    BOOL* used = codePage == CP_UTF8 ? nullptr : &usedDefault; // UTF-8 refuses the flag
    if (codePage == CP_UTF8) flags = 0;                        // and this one
    const int n = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, used);
    // The measuring call already reports a substituted default character, so text the target page
    // cannot write fails before any output is made. For CP_UTF8 usedDefault stays FALSE and n
    // alone decides.
    if (n <= 0 || usedDefault) {
        ok = false;
        return std::string();
    }
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), &text[0], n,
                        nullptr, nullptr);
    return text;
}

using WineToDos = WCHAR*(CDECL*)(const char*);
using WineToUnix = char*(CDECL*)(const WCHAR*);

// Text of bytes below 0x80 is the same in UTF-8 and in every ANSI code page (none has a lead
// byte there): most names and values are, and 10,000 globals then cost no conversions.
bool isAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Looked up at run time: Windows' own kernel32 lacks these exports, and a static import would keep
// the program from loading there.
FARPROC wineFunction(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel ? GetProcAddress(kernel, name) : nullptr;
}

} // namespace

std::string ansiToUtf8(const std::string& text) {
    if (isAscii(text)) return text;
    bool ok = true;
    const std::wstring wide = toWide(text, CP_ACP, 0, ok);
    // This resets ok, but a failed first half leaves wide empty, which converts to the same empty
    // string.
    const std::string utf8 = fromWide(wide, CP_UTF8, ok);
    return ok ? utf8 : std::string();
}

void makeUtf8(std::string& text) {
    if (!isAscii(text)) text = ansiToUtf8(text);
}

bool utf8ToAnsi(const std::string& text, std::string& ansi) {
    if (isAscii(text)) {
        ansi = text;
        return true;
    }
    bool ok = true;
    // Without the flag malformed UTF-8 would be replaced or dropped and pass as converted; with it
    // the caller gets false and ansi keeps its old content.
    const std::wstring wide = toWide(text, CP_UTF8, MB_ERR_INVALID_CHARS, ok);
    if (!ok) return false;
    ansi = fromWide(wide, CP_ACP, ok);
    return ok;
}

std::string recode(const std::string& text, unsigned fromCodePage, unsigned toCodePage) {
    if (text.empty() || fromCodePage == toCodePage) return text;
    bool ok = true;
    const std::wstring wide = toWide(text, fromCodePage, 0, ok);
    if (!ok) return std::string();
    // fromWide would fail as soon as the default character is used; here that substitution is
    // accepted.
    const int n = WideCharToMultiByte(toCodePage, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(toCodePage, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n,
                        nullptr, nullptr);
    return out;
}

bool recodeExactly(const std::string& text, unsigned fromCodePage, unsigned toCodePage,
                   std::string& out) {
    if (isAscii(text) || fromCodePage == toCodePage) {
        out = text;
        return true;
    }
    bool ok = true;
    const std::wstring wide = toWide(text, fromCodePage, MB_ERR_INVALID_CHARS, ok);
    // A best fit swaps in a look-alike without reporting a default character, so this flag is what
    // turns such a loss into false.
    if (ok) out = fromWide(wide, toCodePage, ok, WC_NO_BEST_FIT_CHARS);
    return ok;
}

bool unixToWindowsPath(const std::string& unixPath, std::string& windowsPath) {
    const auto toDos = reinterpret_cast<WineToDos>(
        reinterpret_cast<void*>(wineFunction("wine_get_dos_file_name")));
    if (!toDos || unixPath.empty()) return false;
    WCHAR* dos = toDos(unixPath.c_str());
    if (!dos) return false;
    bool ok = true;
    windowsPath = fromWide(std::wstring(dos), CP_ACP, ok);
    // Wine allocates the path on the process heap for the caller to free; it goes after the copy,
    // whether or not the conversion succeeded.
    HeapFree(GetProcessHeap(), 0, dos);
    return ok;
}

bool windowsToUnixPath(const std::string& windowsPath, std::string& unixPath) {
    const auto toUnix = reinterpret_cast<WineToUnix>(
        reinterpret_cast<void*>(wineFunction("wine_get_unix_file_name")));
    bool ok = true;
    const std::wstring wide = toWide(windowsPath, CP_ACP, 0, ok);
    if (!toUnix || !ok || wide.empty()) return false;
    char* path = toUnix(wide.c_str());
    if (!path) return false;
    unixPath = path;
    HeapFree(GetProcessHeap(), 0, path);
    return true;
}

bool unixPathsAvailable() {
    return wineFunction("wine_get_unix_file_name") && wineFunction("wine_get_dos_file_name");
}

} // namespace kvodbg
