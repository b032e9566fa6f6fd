// The block logic of Debug without the lock: record the line, then scan 256 slots that are
// all in force and none of which matches (the worst case of every script line). Held
// against the floor of reading the 3 KB table once, and beside a plain slot-by-slot loop.
//
//   debug_scan_bench            ns per call, median of runs
//   debug_scan_bench COUNT      COUNT calls and nothing else (for instruction counts)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "channel/channel_block.h"
#include "channel/line_hook.h"

namespace {

using kvo::DebugChannelBlock;

// The reference a naive implementation would write; noinline keeps it a real call too.
__attribute__((noinline)) int32_t plainScan(const DebugChannelBlock& b, int32_t file,
                                            int32_t line) {
    for (int i = 0; i < kvo::kBreakPointSlots; ++i) {
        const kvo::BreakPointSlot& s = b.breakPoints[i];
        if (s.enabled != 0 && s.file == file && s.line == line) return i;
    }
    return -1;
}

// The floor: every byte of the table read once, as fast as the machine can fold them
// (four independent accumulators, so the loads and not one dependency chain set the pace).
__attribute__((noinline)) int32_t readTable(const DebugChannelBlock& b) {
    const int32_t* words = &b.breakPoints[0].enabled;
    int32_t a[16] = {};
    for (int i = 0; i < kvo::kBreakPointSlots * 3; i += 16)
        for (int j = 0; j < 16; ++j)
            a[j] ^= words[i + j];
    int32_t sum = 0;
    for (int j = 0; j < 16; ++j)
        sum ^= a[j];
    return sum;
}

void fill(DebugChannelBlock& b) {
    kvo::initialiseBlock(b);
    for (int s = 0; s < kvo::kBreakPointSlots; ++s)
        b.breakPoints[s] = {1, 5000 + s, 7};
}

template <class Fn> double nsPerCall(Fn fn) {
    const int calls = 200000;
    std::vector<double> runs;
    for (int r = 0; r < 15; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
            fn(i);
        const auto t1 = std::chrono::steady_clock::now();
        runs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / calls);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

volatile int32_t sink;

} // namespace

int main(int argc, char** argv) {
    static DebugChannelBlock block;
    fill(block);
    if (argc == 2) {
        const long count = atol(argv[1]);
        for (long i = 0; i < count; ++i)
            sink = kvo::recordLineAndCheckPause(block, 1000, static_cast<int32_t>(i));
        return 0;
    }
    const double floor = nsPerCall([](int) { sink = readTable(block); });
    const double library =
        nsPerCall([](int i) { sink = kvo::recordLineAndCheckPause(block, 1000, i); });
    const double plain = nsPerCall([](int i) { sink = plainScan(block, 1000, i); });
    printf("native block logic of Debug, 256 slots in force, none matching (median of 15)\n");
    printf("library scan   %7.1f ns/call   %5.2f x the floor\n", library, library / floor);
    printf("plain loop     %7.1f ns/call   %5.2f x the floor\n", plain, plain / floor);
    printf("floor (read)   %7.1f ns/call\n", floor);
    return 0;
}
