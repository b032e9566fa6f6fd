// The reference host's own work at a line that carries a breakpoint whose condition is false,
// apart from the plug-in: the time the host adds to such a hit, beside the channel's lock pair
// that every line takes in Debug and whose time under Wine varies by more than this figure.
#pragma once

namespace kvobench {

struct HostDecision {
    double passNs;      // a pass of the loop without the breakpoint (two reported lines)
    double conditionNs; // what the breakpoint adds to a pass: its look-up and its condition
};

// Medians over runs of a loop of passes, run with and without the breakpoint, alternating.
HostDecision timeHostDecision(int runs, int passes);

} // namespace kvobench
