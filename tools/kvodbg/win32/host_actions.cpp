/*
 * Keeps the actions block in a named shared mapping and rewrites it in place. create makes the
 * mapping and fills it with an empty block through write, so the block has a valid layout before
 * create returns true. write lays the new content out in private memory and then copies it between
 * two changes of the generation.
 */
#include "kvodbg/win32/host_actions.h"

#include <string.h>

namespace kvodbg {
namespace {

volatile LONG* generationOf(char* view) {
    return reinterpret_cast<volatile LONG*>(view + kvotools::kActionsGenerationOffset);
}

} // namespace

bool HostActions::create(const std::string& channel, std::string& error) {
    close();
    const std::string name = std::string(KVO_ACTIONS_NAME_PREFIX) + channel;
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        KVO_ACTIONS_SIZE_MAX, name.c_str());
    // For a name in use CreateFileMappingA still returns a handle, to the existing block, and only
    // the last error tells. It has to be read before another call can change it.
    if (mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another process's block: a host would read actions that are not ours.
        CloseHandle(mapping);
        error = "the actions block " + name + " exists already";
        return false;
    }
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    // A failed mapping leaves view null too, so both failures end here. The error number is read
    // before CloseHandle, which could replace it.
    if (view == nullptr) {
        error = "cannot make the actions block " + name + " (error " +
                std::to_string(GetLastError()) + ")";
        if (mapping) CloseHandle(mapping);
        return false;
    }
    mapping_ = mapping;
    view_ = static_cast<char*>(view);
    return write(0, {}, error);
}

bool HostActions::write(uint32_t flags, const std::vector<kvotools::Action>& actions,
                        std::string& error) {
    if (!view_) {
        error = "there is no actions block";
        return false;
    }
    std::string block;
    // Laying out comes before the view is touched, so content that does not fit leaves the block
    // and its generation alone.
    if (!kvotools::layoutActions(flags, actions, block, error)) return false;
    volatile LONG* generation = generationOf(view_);
    // Exchanging 0 for 0 changes nothing and serves as an atomic read.
    const LONG before = InterlockedCompareExchange(generation, 0, 0);
    // Odd while the rest changes; each Interlocked call is a full barrier.
    InterlockedExchange(generation, before | 1);
    const size_t skip = kvotools::kActionsGenerationOffset;
    // Copies what lies before and after the generation but not the field itself, which would
    // otherwise be overwritten in the middle of the change.
    memcpy(view_, block.data(), skip);
    memcpy(view_ + skip + sizeof(LONG), block.data() + skip + sizeof(LONG),
           block.size() - skip - sizeof(LONG));
    // From 4 the generation goes to 5 and then 6; from an odd 5 it stays 5 and also ends at 6.
    InterlockedExchange(generation, (before | 1) + 1);
    return true;
}

std::string HostActions::contents() const {
    if (!view_) return std::string();
    KvoActionsHeader header;
    memcpy(&header, view_, sizeof header);
    // A size beyond the maximum would read past the mapping, so only the header is returned then.
    const size_t size = header.size <= KVO_ACTIONS_SIZE_MAX ? header.size : sizeof header;
    return std::string(view_, size);
}

void HostActions::close() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    view_ = nullptr;
    mapping_ = nullptr;
}

} // namespace kvodbg
