/*
 * Gives a test its own handle on one copy of the plug-in: the constructor loads it and resolves
 * its exports, and the destructor frees it.
 */
#include "kvo_library.h"

#include <gtest/gtest.h>

namespace kvotest {

const char kFrontEndDll[] = "kvodebug.ovx";
const char kDebuggeeDll[] = "kvodebug2.ovx";
const char kFaultsDll[] = "kvodebug_faults.ovx";

KvoLibrary::KvoLibrary(const char* fileName) : KvoExports() {
    module = kvotools::loadPluginBesideProgram(fileName);
    if (module == nullptr) {
        ADD_FAILURE() << "cannot load " << programDirectory() << fileName << ": error "
                      << GetLastError();
        // The export pointers stay null after a failed load, so nothing may be called through
        // them.
        return;
    }
    kvotools::resolveExports(module, *this);
}

KvoLibrary::~KvoLibrary() {
    if (module != nullptr) FreeLibrary(module);
}

FARPROC KvoLibrary::find(const char* decoratedName) const {
    return module == nullptr ? nullptr : GetProcAddress(module, decoratedName);
}

} // namespace kvotest
