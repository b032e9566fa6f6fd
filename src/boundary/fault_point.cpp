// The hook behind the fault-injection points; compiled in only for the test copy.
#include "common/fault_point.h"

#if defined(KVO_FAULT_POINTS)

namespace kvo {
namespace {

FaultHook volatile hook;
void* volatile hookContext;

} // namespace

void reachFaultPoint(FaultPoint point) {
    const FaultHook current = hook;
    if (current != nullptr) current(point, hookContext);
}

} // namespace kvo

extern "C" __declspec(dllexport) void kvoSetFaultHook(kvo::FaultHook newHook, void* context) {
    kvo::hookContext = context;
    kvo::hook = newHook;
}

#endif
