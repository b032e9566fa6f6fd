/*
 * Holds one end of a named shared-memory block: open attaches read-only to an existing mapping,
 * create makes a new one, and both finish in mapView, which maps the whole block and measures it.
 * Both begin with close, so an object can be reused and holds at most one mapping.
 */
#include "common/win32/actions_mapping.h"

#include "kvodebug_values.h"

namespace kvotools {

bool ActionsMapping::mapView(DWORD access) {
    view_ = MapViewOfFile(mapping_, access, 0, 0, 0);
    MEMORY_BASIC_INFORMATION region{};
    if (view_ == nullptr || VirtualQuery(view_, &region, sizeof region) == 0) {
        close();
        return false;
    }
    // The system counts in whole pages, so after create this can exceed the room asked for.
    room_ = region.RegionSize;
    return true;
}

bool ActionsMapping::open(const std::string& channel) {
    close();
    mapping_ = OpenFileMappingA(FILE_MAP_READ, FALSE, (KVO_ACTIONS_NAME_PREFIX + channel).c_str());
    if (mapping_ == nullptr) return false;
    return mapView(FILE_MAP_READ);
}

bool ActionsMapping::create(const std::string& channel, size_t room) {
    close();
    mapping_ =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                           static_cast<DWORD>(room), (KVO_ACTIONS_NAME_PREFIX + channel).c_str());
    // An existing mapping also yields a valid handle; only the last error, read before another
    // call can change it, tells the two apart.
    if (mapping_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        close(); // another's: its content is not this front-end's to trust or to write
        return false;
    }
    if (mapping_ == nullptr || !mapView(FILE_MAP_READ | FILE_MAP_WRITE)) return false;
    writable_ = true;
    return true;
}

void ActionsMapping::close() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    mapping_ = nullptr;
    view_ = nullptr;
    room_ = 0;
    writable_ = false;
}

} // namespace kvotools
