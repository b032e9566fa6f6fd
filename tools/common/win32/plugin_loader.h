// Loading kvodebug.ovx the way any host or editor does: from beside the running program,
// with every export found by its decorated name and called through its type. The list of
// exports is the header's KVO_EXPORT_LIST, so no caller writes it out again.
#pragma once

#include <windows.h>

#include <string>

#include "kvodebug.h"

namespace kvotools {

// The directory of the running program, with its trailing backslash; empty on failure.
inline std::string programDirectory() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    const std::string full(path, n);
    // The last backslash that is a character of its own, not a second byte ("\x95\x5c"):
    // the system's own rule, so that this header needs nothing but the platform.
    size_t slash = std::string::npos;
    for (size_t i = 0; i < full.size(); i += IsDBCSLeadByte(static_cast<BYTE>(full[i])) ? 2 : 1)
        if (full[i] == '\\') slash = i;
    return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

// Loads fileName (the plug-in or a copy of it) from beside the running program.
inline HMODULE loadPluginBesideProgram(const char* fileName = "kvodebug.ovx") {
    const std::string dir = programDirectory();
    return dir.empty() ? nullptr : LoadLibraryA((dir + fileName).c_str());
}

// Fills every pointer of exports from module, null where the module lacks the export.
// Returns the decorated name of the first export that is missing, or null when all are there.
inline const char* resolveExports(HMODULE module, KvoExports& exports) {
    const char* missing = nullptr;
    // FARPROC to a typed pointer goes through void*: the types differ only in their arguments.
#define KVO_RESOLVE_EXPORT(name, type)                                                             \
    exports.name = reinterpret_cast<type>(                                                         \
        reinterpret_cast<void*>(module ? GetProcAddress(module, KVO_NAME(name)) : nullptr));       \
    if (exports.name == nullptr && missing == nullptr) missing = KVO_NAME(name);
    KVO_EXPORT_LIST(KVO_RESOLVE_EXPORT)
#undef KVO_RESOLVE_EXPORT
    return missing;
}

} // namespace kvotools
