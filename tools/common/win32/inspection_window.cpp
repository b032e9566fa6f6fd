/*
 * Answers inspection requests that reach a window as WM_COPYDATA. A window property advertises the
 * version; each request is then read, answered through the caller's respond and written into the
 * shared mapping it names. Nothing is kept between requests: the mapping is opened and closed for
 * each one.
 */
#include "common/win32/inspection_window.h"

#include <stdint.h>

namespace kvotools {

bool offerInspection(HWND window) {
    const HANDLE version = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(KVO_INSPECT_VERSION));
    return SetPropA(window, KVO_INSPECT_PROPERTY, version) != FALSE;
}

void withdrawInspection(HWND window) {
    RemovePropA(window, KVO_INSPECT_PROPERTY);
}

bool isInspectionRequest(LPARAM lParam) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    return data != nullptr && data->dwData == KVO_INSPECT_MAGIC;
}

LRESULT answerInspectionRequest(LPARAM lParam,
                                const std::function<InspectReply(const InspectRequest&)>& respond) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data == nullptr) return 0;
    InspectRequest request;
    const RequestCheck check =
        readRequest(static_cast<uint32_t>(data->dwData), data->lpData, data->cbData, request);
    if (!check.answerable) return 0;
    // respond sees only requests that passed the checks; one that failed but names a usable buffer
    // gets its status back with no fields.
    const InspectReply reply =
        check.status == KVO_INSPECT_OK ? respond(request) : InspectReply{check.status, {}};
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, request.answerName.c_str());
    if (mapping == nullptr) return 0; // the front-end gave up on this request already
    LRESULT result = 0;
    if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) {
        // Never past the mapping that is really there, whatever the request says it holds.
        MEMORY_BASIC_INFORMATION region{};
        const size_t mapped = VirtualQuery(view, &region, sizeof region) ? region.RegionSize : 0;
        const size_t room = request.answerSize < mapped ? request.answerSize : mapped;
        // A failed query leaves room at 0, so nothing is written and the result stays 0, the same
        // as for a mapping that could not be viewed.
        if (writeAnswer(view, room, request.id, reply.status, reply.fields) > 0)
            result = static_cast<LRESULT>(KVO_INSPECT_ANSWERED);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return result;
}

} // namespace kvotools
