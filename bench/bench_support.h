// Timing and loading helpers of the benchmark program.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/win32/plugin_loader.h"
#include "kvodebug.h"

namespace kvobench {

double nowSeconds();

// Median over `runs` runs of fn(), which returns the measured quantity of one run.
double median(int runs, const std::function<double()>& fn);
// The median of values measured already (at least one).
double medianOf(std::vector<double> values);

using kvotools::programDirectory;

// One copy of the plug-in (kvodebug.ovx or kvodebug2.ovx) with all its exports.
struct Plugin : KvoExports {
    explicit Plugin(const char* fileName);
    HMODULE module = nullptr;
};

// A channel name of this process that no other run uses.
std::string benchChannelName(const char* tag);

} // namespace kvobench
