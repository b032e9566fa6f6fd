#include <windows.h>

// Nothing is set up at load (the module state starts zeroed) and nothing is released at
// unload: handles still open then stay with the process until it ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
