#include "kvo_library.h"

#include <gtest/gtest.h>

namespace kvotest {

const char kFrontEndDll[] = "kvodebug.ovx";
const char kDebuggeeDll[] = "kvodebug2.ovx";

std::string programDirectory() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

template <class Fn> static void resolve(const KvoLibrary& lib, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(lib.find(name)));
}

KvoLibrary::KvoLibrary(const char* fileName) {
    const std::string path = programDirectory() + fileName;
    module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        ADD_FAILURE() << "cannot load " << path << ": error " << GetLastError();
        return;
    }
#define KVO_RESOLVE(name) resolve(*this, name, KVO_NAME_##name)
    KVO_RESOLVE(Break);
    KVO_RESOLVE(BreakApp);
    KVO_RESOLVE(ClearBreakPoint);
    KVO_RESOLVE(CloseDebugChannel);
    KVO_RESOLVE(CloseDebugHandle);
    KVO_RESOLVE(CreateDebugChannel);
    KVO_RESOLVE(DBCommonDir);
    KVO_RESOLVE(DBEncode);
    KVO_RESOLVE(DBOutDir);
    KVO_RESOLVE(Debug);
    KVO_RESOLVE(DebugExec);
    KVO_RESOLVE(DeleteBreakPoint);
    KVO_RESOLVE(FindBreakPoint);
    KVO_RESOLVE(GenerateChannelName);
    KVO_RESOLVE(GetBreakPoint);
    KVO_RESOLVE(GetCurrentLine);
    KVO_RESOLVE(GetExceptionInfo);
    KVO_RESOLVE(GetSystemColor);
    KVO_RESOLVE(KVODebugGetVer);
    KVO_RESOLVE(OpenDebugChannel);
    KVO_RESOLVE(RegisterDebugWindow);
    KVO_RESOLVE(ResumeApp);
    KVO_RESOLVE(SetBreakPoint);
    KVO_RESOLVE(StepInApp);
#undef KVO_RESOLVE
}

KvoLibrary::~KvoLibrary() {
    if (module != nullptr) FreeLibrary(module);
}

FARPROC KvoLibrary::find(const char* decoratedName) const {
    return module == nullptr ? nullptr : GetProcAddress(module, decoratedName);
}

} // namespace kvotest
