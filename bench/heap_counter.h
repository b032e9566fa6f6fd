// Counts the heap blocks a loaded module allocates: its import address table entries for the
// C runtime's and the kernel's allocators are pointed at counting wrappers.
#pragma once

#include <windows.h>

namespace kvobench {

// Patches the module's imports; returns how many allocator entries it found.
int countHeapAllocationsOf(HMODULE module);
long heapAllocations();

} // namespace kvobench
