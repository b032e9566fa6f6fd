// Loading kvodebug.ovx the way any host or editor does: from beside the running program,
// with each export found by its decorated name (KVO_NAME_...) and called through its type.
#pragma once

#include <windows.h>

#include <string.h>

namespace kvotools {

// The directory of the running program, with its trailing backslash; empty on failure.
inline bool programDirectory(char (&out)[MAX_PATH]) {
    const DWORD n = GetModuleFileNameA(nullptr, out, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    char* slash = strrchr(out, '\\');
    if (!slash) return false;
    slash[1] = '\0';
    return true;
}

// Loads the plug-in that lies beside the running program.
inline HMODULE loadPluginBesideProgram() {
    char path[MAX_PATH];
    const char dll[] = "kvodebug.ovx";
    if (!programDirectory(path) || strlen(path) + sizeof dll > sizeof path) return nullptr;
    memcpy(path + strlen(path), dll, sizeof dll);
    return LoadLibraryA(path);
}

// fn = the export named decoratedName, or null when the plug-in lacks it.
template <typename Fn> bool resolveExport(HMODULE module, const char* decoratedName, Fn& fn) {
    // FARPROC to a typed pointer goes through void*: the types differ only in their arguments.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, decoratedName)));
    return fn != nullptr;
}

} // namespace kvotools
