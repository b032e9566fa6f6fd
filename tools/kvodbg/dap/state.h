// The debug adapter's one state value: where the session stands, with the sub-states that
// decide what a request may do and what the next stop means. Every state belongs to one
// phase of the session core (session/session_events.h), so the adapter and the core speak of the
// same NotStarted, Running, Paused, Faulted and Ended; the adapter's states only say more.
// The changes a session may make are listed once (state.cpp), and every change is
// checked against that list.
#pragma once

#include <stdint.h>

#include <initializer_list>

#include "kvodbg/session/session_events.h"

// X(name, phase, description): the description completes "now: ..." in a refusal.
#define KVODBG_ADAPTER_STATES(X)                                                                   \
    X(New, NotStarted, "no script has been launched")                                              \
    X(Configuring, NotStarted, "the script is launched and waits for configurationDone")           \
    X(RunningToEntry, Running, "the script is starting and stops at its first line")               \
    X(Running, Running, "the script is running")                                                   \
    X(SteppingIn, Running, "the script is running one step")                                       \
    X(SteppingOver, Running, "the script is running a step over its subroutine calls")             \
    X(SteppingOut, Running, "the script is running until its subroutine returns")                  \
    X(Pausing, Running, "the script is running until the pause asked for")                         \
    X(Paused, Paused, "the script is paused")                                                      \
    X(Faulted, Faulted, "the script is stopped at an exception")                                   \
    X(FaultedHostEnded, Faulted, "the script is stopped at an exception and its host has ended")   \
    X(FaultedContinuing, Faulted, "the script's host is ending of its exception")                  \
    X(Ending, Ended, "the script has ended (its exit code is awaited)")                            \
    X(Ended, Ended, "the script has ended")                                                        \
    X(Disconnected, Ended, "the session is over")

namespace kvodbg {

enum class AdapterState {
#define KVODBG_STATE_ENUM(name, phase, description) name,
    KVODBG_ADAPTER_STATES(KVODBG_STATE_ENUM)
#undef KVODBG_STATE_ENUM
};

const char* stateName(AdapterState state);
const char* describeState(AdapterState state);
Phase phaseOf(AdapterState state);
// Whether a session may go from one state to the other (a state to itself always may).
bool canChange(AdapterState from, AdapterState to);

// A set of states, as the request table names where a request may run.
class StateSet {
  public:
    constexpr StateSet() = default;
    constexpr StateSet(std::initializer_list<AdapterState> states) {
        for (AdapterState s : states)
            bits_ |= bit(s);
    }
    constexpr bool contains(AdapterState s) const { return (bits_ & bit(s)) != 0; }
    constexpr StateSet operator|(StateSet other) const { return StateSet(bits_ | other.bits_); }

  private:
    explicit constexpr StateSet(uint32_t bits) : bits_(bits) {}
    static constexpr uint32_t bit(AdapterState s) { return 1u << static_cast<unsigned>(s); }
    uint32_t bits_ = 0;
};

// Named sets the request table uses.
namespace states {
// The script runs and a pause can stop it.
constexpr StateSet kRunning = {AdapterState::RunningToEntry, AdapterState::Running,
                               AdapterState::SteppingIn,     AdapterState::SteppingOver,
                               AdapterState::SteppingOut,    AdapterState::Pausing};
// The script is held at a line: there is a stack to show and something to resume.
constexpr StateSet kStopped = {AdapterState::Paused, AdapterState::Faulted,
                               AdapterState::FaultedHostEnded};
constexpr StateSet kFaultedStop = {AdapterState::Faulted, AdapterState::FaultedHostEnded};
// The script has been launched and its host has not been seen to end.
constexpr StateSet kLive =
    kRunning | kStopped | StateSet{AdapterState::Configuring, AdapterState::FaultedContinuing};
// Launched, whether or not it has ended since.
constexpr StateSet kLaunched = kLive | StateSet{AdapterState::Ending, AdapterState::Ended};
// Every state of a session that is still connected.
constexpr StateSet kConnected = kLaunched | StateSet{AdapterState::New};
} // namespace states

} // namespace kvodbg
