#include "common/win32/value_window.h"

#include <stdint.h>

#include <string>

namespace kvotools {
namespace {

// The answer mapping of the last request, kept open: a front-end names the same one in the
// requests that follow, until one goes unanswered. Per thread: requests reach the window
// procedure on the thread that owns the window.
struct AnswerView {
    std::string name;
    HANDLE mapping = nullptr;
    char* view = nullptr;
    size_t mapped = 0; // what is really there, whatever a request says it holds

    void release() {
        if (view) UnmapViewOfFile(view);
        if (mapping) CloseHandle(mapping);
        *this = AnswerView();
    }
    bool open(const std::string& answerName) {
        if (view && name == answerName) return true;
        release();
        mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, answerName.c_str());
        if (mapping == nullptr) return false; // the front-end gave up on this request already
        view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
        MEMORY_BASIC_INFORMATION region{};
        if (view == nullptr || VirtualQuery(view, &region, sizeof region) == 0) {
            release();
            return false;
        }
        name = answerName;
        mapped = region.RegionSize;
        return true;
    }
};
thread_local AnswerView answerView;

} // namespace

bool offerInspection(HWND window, uint32_t version) {
    const HANDLE value = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(version));
    return SetPropA(window, KVO_INSPECT_PROPERTY, value) != FALSE;
}

void withdrawInspection(HWND window) {
    RemovePropA(window, KVO_INSPECT_PROPERTY);
    answerView.release();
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
    const InspectReply reply =
        check.status == KVO_INSPECT_OK ? respond(request) : InspectReply{check.status, {}};
    if (!answerView.open(request.answerName)) return 0;
    const size_t room =
        request.answerSize < answerView.mapped ? request.answerSize : answerView.mapped;
    if (writeAnswer(answerView.view, room, request.id, reply.status, reply.fields,
                    answerVersion(request, reply.status)) == 0)
        return 0;
    return static_cast<LRESULT>(KVO_INSPECT_ANSWERED);
}

} // namespace kvotools
