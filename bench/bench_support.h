// Timing and loading helpers of the benchmark program.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kvodebug.h"

namespace kvobench {

double nowSeconds();

// Median over `runs` runs of fn(), which returns the measured quantity of one run.
double median(int runs, const std::function<double()>& fn);

// The directory of the running program, with a trailing backslash.
std::string programDirectory();

// One copy of the plug-in (kvodebug.ovx or kvodebug2.ovx) with the exports the benchmarks use.
struct Plugin {
    explicit Plugin(const char* fileName);
    HMODULE module = nullptr;
    KvoTextInFn CreateDebugChannel = nullptr;
    KvoTextInFn OpenDebugChannel = nullptr;
    KvoSlotsFn CloseDebugChannel = nullptr;
    KvoDebugFn Debug = nullptr;
    KvoSetBreakPointFn SetBreakPoint = nullptr;
    KvoGetCurrentLineFn GetCurrentLine = nullptr;
    KvoSlotsFn BreakApp = nullptr;
    KvoSlotsFn ResumeApp = nullptr;
    KvoSlotsFn StepInApp = nullptr;
    KvoTextInFn DBOutDir = nullptr;
    KvoDBEncodeFn DBEncode = nullptr;
    KvoTextInFn DebugExec = nullptr;
    KvoSlotsFn CloseDebugHandle = nullptr;
};

// A channel name of this process that no other run uses.
std::string benchChannelName(const char* tag);

} // namespace kvobench
