// Fault-injection points: places where a test of a race needs the other side (or the file
// system) to act at a known moment, which no amount of waiting could make certain. Only the
// test copy of the plug-in, kvodebug_faults.ovx (built with KVO_FAULT_POINTS), reaches a
// hook there; in kvodebug.ovx every point is an empty inline function and costs nothing.
#pragma once

namespace kvo {

enum FaultPoint : int {
    kLauncherStarted = 1,     // the launcher thread runs and has reported no status yet
    kRecordAttempt = 2,       // an event is about to be recorded; the channel not yet looked at
    kRecordLockContended = 3, // the lock was taken by another; the launcher is about to wait
    kLauncherLoopEnded = 4,   // the event loop has ended; a pending record is still to be made
    kEncoderOpens = 5,        // DBEncode is about to open a file (a source, or an output)
    kPauseEntered = 6,        // Break has made its entry writes and let go of the lock
};

// The test copy's one extra export, found by this name: sets the hook (null: none) that
// each point calls, with the point and the context, on the thread that reaches it.
using FaultHook = void (*)(int point, void* context);
using SetFaultHookFn = void (*)(FaultHook hook, void* context);
constexpr char kSetFaultHookName[] = "kvoSetFaultHook";

#if defined(KVO_FAULT_POINTS)
void reachFaultPoint(FaultPoint point);
// The test copy's waits that only bound a peer that never acts are made unbounded, so that
// a test sees whether the code leans on them instead of having them cover a fault.
constexpr bool kFaultPointsLive = true;
#else
inline void reachFaultPoint(FaultPoint) {}
constexpr bool kFaultPointsLive = false;
#endif

} // namespace kvo
