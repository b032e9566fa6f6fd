#include <windows.h>

#include "channel/breakpoint_table.h"

// The only thing chosen at load is the breakpoint scan, from what the processor offers;
// the module state starts zeroed. Nothing is released at unload: handles still open then
// stay with the process until it ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        kvo::useVectorScan(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE);
    return TRUE;
}
