/*
 * Readings of the performance counter are reduced to medians, and a plug-in that cannot be loaded
 * or lacks an export ends the process with code 2, so callers need no check.
 */
#include "bench_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <utility>

namespace kvobench {

double nowSeconds() {
    // Queried once, since the frequency stays fixed while the system runs.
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
    return medianOf(std::move(values));
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // An even count gives the upper middle value: {1, 2, 3, 4} has index 4 / 2 = 2 and yields 3.
    return values[values.size() / 2];
}

Plugin::Plugin(const char* fileName) : KvoExports() {
    module = kvotools::loadPluginBesideProgram(fileName);
    if (module == nullptr) {
        fprintf(stderr, "kvobench: cannot load %s%s\n", programDirectory().c_str(), fileName);
        exit(2);
    }
    if (const char* missing = kvotools::resolveExports(module, *this)) {
        fprintf(stderr, "kvobench: the plug-in does not export %s\n", missing);
        exit(2);
    }
}

std::string benchChannelName(const char* tag) {
    // The process id separates concurrent runs, the counter the calls within one.
    static int counter = 0;
    return std::string("kvobench-") + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
}

} // namespace kvobench
