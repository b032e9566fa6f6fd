#include "bench_support.h"

#include <stdio.h>
#include <stdlib.h>

namespace kvobench {

double nowSeconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double median(int runs, const std::function<double()>& fn) {
    std::vector<double> values;
    for (int i = 0; i < runs; ++i)
        values.push_back(fn());
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string programDirectory() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

template <class Fn> static void resolve(HMODULE module, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (fn == nullptr) {
        fprintf(stderr, "kvobench: the plug-in does not export %s\n", name);
        exit(2);
    }
}

Plugin::Plugin(const char* fileName) {
    const std::string path = programDirectory() + fileName;
    module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        fprintf(stderr, "kvobench: cannot load %s\n", path.c_str());
        exit(2);
    }
#define KVO_RESOLVE(name) resolve(module, name, KVO_NAME_##name)
    KVO_RESOLVE(CreateDebugChannel);
    KVO_RESOLVE(OpenDebugChannel);
    KVO_RESOLVE(CloseDebugChannel);
    KVO_RESOLVE(Debug);
    KVO_RESOLVE(SetBreakPoint);
    KVO_RESOLVE(GetCurrentLine);
    KVO_RESOLVE(BreakApp);
    KVO_RESOLVE(ResumeApp);
    KVO_RESOLVE(StepInApp);
    KVO_RESOLVE(DBOutDir);
    KVO_RESOLVE(DBEncode);
    KVO_RESOLVE(DebugExec);
    KVO_RESOLVE(CloseDebugHandle);
#undef KVO_RESOLVE
}

std::string benchChannelName(const char* tag) {
    static int counter = 0;
    return std::string("kvobench-") + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
}

} // namespace kvobench
