#include "kvodbg/dap/state.h"

namespace kvodbg {
namespace {

using S = AdapterState;

struct StateInfo {
    const char* name;
    Phase phase;
    const char* description;
};

const StateInfo kStates[] = {
#define KVODBG_STATE_INFO(name, phase, description) {#name, Phase::phase, description},
    KVODBG_ADAPTER_STATES(KVODBG_STATE_INFO)
#undef KVODBG_STATE_INFO
};

// Every change a session makes, and why. The docs' state diagram (docs/architecture.md)
// draws this list.
struct Change {
    S from;
    StateSet to;
};

// Everything a live session can always do: the host ends (or is ended by terminate), or
// the client disconnects.
constexpr StateSet kEnd = {S::Ending, S::Disconnected};
// Where a running script can go: a stop, its exception, a pause asked for, its end.
constexpr StateSet kFromRunning = kEnd | StateSet{S::Paused, S::Faulted, S::Pausing};

const Change kChanges[] = {
    {S::New, {S::Configuring, S::Disconnected}},                      // launch
    {S::Configuring, kEnd | StateSet{S::RunningToEntry, S::Running}}, // configurationDone
    // A pause before the entry stop is that stop; a stop ends the run either way. The
    // adapter's own entry stop (where it looked at the host) goes on unseen.
    {S::RunningToEntry, kEnd | StateSet{S::Paused, S::Faulted, S::Running}},
    {S::Running, kFromRunning},
    {S::SteppingIn, kFromRunning},
    {S::SteppingOver, kFromRunning},
    {S::SteppingOut, kFromRunning},
    {S::Pausing, kEnd | StateSet{S::Paused, S::Faulted}},
    // continue, the steps; an exception a window procedure raises while the host is held.
    {S::Paused,
     kEnd | StateSet{S::Running, S::SteppingIn, S::SteppingOver, S::SteppingOut, S::Faulted}},
    // The host's end while stopped at its exception is told after the continue.
    {S::Faulted, kEnd | StateSet{S::FaultedHostEnded, S::FaultedContinuing}},
    {S::FaultedHostEnded, kEnd},
    {S::FaultedContinuing, kEnd},
    {S::Ending, {S::Ended, S::Disconnected}}, // exited and terminated sent
    {S::Ended, {S::Disconnected}},
};

} // namespace

const char* stateName(AdapterState state) {
    return kStates[static_cast<int>(state)].name;
}

const char* describeState(AdapterState state) {
    return kStates[static_cast<int>(state)].description;
}

Phase phaseOf(AdapterState state) {
    return kStates[static_cast<int>(state)].phase;
}

bool canChange(AdapterState from, AdapterState to) {
    if (from == to) return true;
    for (const Change& c : kChanges)
        if (c.from == from) return c.to.contains(to);
    return false;
}

} // namespace kvodbg
