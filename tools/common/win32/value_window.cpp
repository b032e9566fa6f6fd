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
        // Written only where pages are there to write: a view's size says nothing of that
        // (a mapping made with SEC_RESERVE has none until its maker commits them).
        MEMORY_BASIC_INFORMATION region{};
        if (view == nullptr || VirtualQuery(view, &region, sizeof region) == 0 ||
            region.State != MEM_COMMIT || !writable(region.Protect)) {
            release();
            return false;
        }
        name = answerName;
        mapped =
            region.RegionSize - static_cast<size_t>(view - static_cast<char*>(region.BaseAddress));
        return true;
    }
    static bool writable(DWORD protect) {
        const DWORD write =
            PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        return (protect & write) != 0 && (protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
    }
};
thread_local AnswerView answerView;

// The answers given to others than the front-end in the current slice of time. A
// front-end asks one request at a time and reads each answer before the next: a few a
// slice is more than any needs, and a flood costs at most that many answers a slice.
constexpr DWORD kSliceMs = 100;
constexpr unsigned kAnswersOfOthersPerSlice = 16;
struct OthersBudget {
    DWORD sliceStart = 0;
    unsigned answered = 0;

    bool take() {
        const DWORD now = GetTickCount();
        if (now - sliceStart >= kSliceMs) {
            sliceStart = now;
            answered = 0;
        }
        if (answered >= kAnswersOfOthersPerSlice) return false;
        ++answered;
        return true;
    }
};
thread_local OthersBudget othersBudget;

// The prefix of the answer names of the front-end that started this host; empty when none
// handed a token.
std::string& frontEndPrefix() {
    static std::string prefix;
    return prefix;
}

bool isTokenByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

std::string answerNamePrefix(const std::string& token) {
    return std::string(KVO_INSPECT_ANSWER_NAME_PREFIX) + token + "_";
}

bool offerInspection(HWND window, uint32_t version) {
    char token[64] = "";
    const DWORD length = GetEnvironmentVariableA(kInspectTokenVariable, token, sizeof token);
    bool sound = length > 0 && length < sizeof token;
    for (DWORD i = 0; sound && i < length; ++i)
        sound = isTokenByte(token[i]);
    frontEndPrefix() = sound ? answerNamePrefix(token) : std::string();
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
    const std::string& own = frontEndPrefix();
    const bool fromFrontEnd = !own.empty() && request.answerName.compare(0, own.size(), own) == 0;
    if (!fromFrontEnd && !othersBudget.take()) return 0; // refused at once: nothing opened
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
