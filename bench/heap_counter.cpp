/*
 * Counts a module's allocation calls by rewriting its import address table. For an import whose
 * name is in kHooks, the address in the slot is saved in a real* pointer and replaced by a count*
 * wrapper, which raises the shared counter and forwards the call. Patching must come before the
 * calls to be measured; the caller then subtracts two readings of the counter.
 */
#include "heap_counter.h"

#include <stdlib.h>
#include <string.h>

namespace kvobench {
namespace {

// Raised by interlocked increments, so calls from several threads are not lost. It counts calls: a
// failed or resizing one adds 1 too, and frees take nothing off.
volatile LONG allocations = 0;

// Null until a matching import is patched; the old address is saved before the slot leads to the
// wrapper, so no call through it meets a null pointer.
void* (*realMalloc)(size_t);
void* (*realCalloc)(size_t, size_t);
void* (*realRealloc)(void*, size_t);
LPVOID(WINAPI* realHeapAlloc)(HANDLE, DWORD, SIZE_T);
LPVOID(WINAPI* realHeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);
HLOCAL(WINAPI* realLocalAlloc)(UINT, SIZE_T);
HGLOBAL(WINAPI* realGlobalAlloc)(UINT, SIZE_T);
LPVOID(WINAPI* realVirtualAlloc)(LPVOID, SIZE_T, DWORD, DWORD);

void* countMalloc(size_t n) {
    InterlockedIncrement(&allocations);
    return realMalloc(n);
}
void* countCalloc(size_t n, size_t m) {
    InterlockedIncrement(&allocations);
    return realCalloc(n, m);
}
void* countRealloc(void* p, size_t n) {
    InterlockedIncrement(&allocations);
    return realRealloc(p, n);
}
LPVOID WINAPI countHeapAlloc(HANDLE h, DWORD f, SIZE_T n) {
    InterlockedIncrement(&allocations);
    return realHeapAlloc(h, f, n);
}
LPVOID WINAPI countHeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) {
    InterlockedIncrement(&allocations);
    return realHeapReAlloc(h, f, p, n);
}
HLOCAL WINAPI countLocalAlloc(UINT f, SIZE_T n) {
    InterlockedIncrement(&allocations);
    return realLocalAlloc(f, n);
}
HGLOBAL WINAPI countGlobalAlloc(UINT f, SIZE_T n) {
    InterlockedIncrement(&allocations);
    return realGlobalAlloc(f, n);
}
LPVOID WINAPI countVirtualAlloc(LPVOID a, SIZE_T n, DWORD t, DWORD p) {
    InterlockedIncrement(&allocations);
    return realVirtualAlloc(a, n, t, p);
}

struct Hook {
    const char* name;
    void* wrapper;
    void** real;
};

const Hook kHooks[] = {
    {"malloc", reinterpret_cast<void*>(countMalloc), reinterpret_cast<void**>(&realMalloc)},
    {"calloc", reinterpret_cast<void*>(countCalloc), reinterpret_cast<void**>(&realCalloc)},
    {"realloc", reinterpret_cast<void*>(countRealloc), reinterpret_cast<void**>(&realRealloc)},
    {"HeapAlloc", reinterpret_cast<void*>(countHeapAlloc),
     reinterpret_cast<void**>(&realHeapAlloc)},
    {"HeapReAlloc", reinterpret_cast<void*>(countHeapReAlloc),
     reinterpret_cast<void**>(&realHeapReAlloc)},
    {"LocalAlloc", reinterpret_cast<void*>(countLocalAlloc),
     reinterpret_cast<void**>(&realLocalAlloc)},
    {"GlobalAlloc", reinterpret_cast<void*>(countGlobalAlloc),
     reinterpret_cast<void**>(&realGlobalAlloc)},
    {"VirtualAlloc", reinterpret_cast<void*>(countVirtualAlloc),
     reinterpret_cast<void**>(&realVirtualAlloc)},
};

} // namespace

// Run this once per module: a second pass would save the wrapper's own address as the real one,
// and the wrapper would call itself without end.
int countHeapAllocationsOf(HMODULE module) {
    auto base = reinterpret_cast<BYTE*>(module);
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    // A module handle is the image's base address, from which the header offsets count.
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int patched = 0;
    for (auto imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name != 0; ++imp) {
        // The loader has overwritten the FirstThunk entries with addresses, so the names come from
        // OriginalFirstThunk; both arrays advance in step.
        auto names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + imp->OriginalFirstThunk);
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name to compare.
            if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
            auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const Hook& hook : kHooks) {
                if (strcmp(reinterpret_cast<const char*>(byName->Name), hook.name) != 0) continue;
                DWORD old;
                // The table may lie on a read-only page; the previous protection is put back after
                // the write.
                VirtualProtect(&slots->u1.Function, sizeof(DWORD), PAGE_READWRITE, &old);
                *hook.real = reinterpret_cast<void*>(slots->u1.Function);
                slots->u1.Function = reinterpret_cast<DWORD>(hook.wrapper);
                VirtualProtect(&slots->u1.Function, sizeof(DWORD), old, &old);
                ++patched;
            }
        }
    }
    return patched;
}

long heapAllocations() {
    return allocations;
}

} // namespace kvobench
