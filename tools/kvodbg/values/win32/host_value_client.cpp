// rand_s, the system's random numbers, for the session's token.
#define _CRT_RAND_S
#include "kvodbg/values/win32/host_value_client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/win32/value_window.h"

namespace kvodbg {
namespace {

using kvotools::Fields;
using kvotools::InspectAnswer;

struct WindowSearch {
    DWORD processId;
    HWND found;
    uint32_t version;
};

BOOL CALLBACK lookAtWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->processId) return TRUE;
    const HANDLE mark = GetPropA(window, KVO_INSPECT_PROPERTY);
    if (mark == nullptr) return TRUE;
    search->found = window;
    search->version = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mark));
    return FALSE;
}

// A name no other buffer of any process uses: the prefix (by default the process and the
// tick of the first buffer) and a serial of this process.
std::string freshAnswerName(const std::string& prefix) {
    static const DWORD tick = GetTickCount();
    static LONG serial = 0;
    char name[KVO_INSPECT_ANSWER_NAME_BUFFER];
    const unsigned long n = static_cast<unsigned long>(InterlockedIncrement(&serial));
    if (prefix.empty())
        snprintf(name, sizeof name, "%s%lu_%lu_%lu", KVO_INSPECT_ANSWER_NAME_PREFIX,
                 static_cast<unsigned long>(GetCurrentProcessId()),
                 static_cast<unsigned long>(tick), n);
    else
        snprintf(name, sizeof name, "%s%lu", prefix.c_str(), n);
    return name;
}

// How long a request that could not be delivered waits for the host's process to be seen
// gone: a host killed during the request lets the send fail before its process has ended.
constexpr DWORD kEndingWaitMs = 2000;

} // namespace

HWND findInspectingWindow(DWORD processId, uint32_t* version) {
    WindowSearch search{processId, nullptr, 0};
    if (processId != 0) EnumWindows(lookAtWindow, reinterpret_cast<LPARAM>(&search));
    if (version) *version = search.version;
    return search.found;
}

// 64 bits in 16 letters: the answer names stay within their 63 characters.
std::string newSessionToken() {
    std::string token;
    for (int i = 0; i < 2; ++i) {
        unsigned int r = 0;
        if (rand_s(&r) != 0) r = GetTickCount() ^ (GetCurrentProcessId() << 16); // never seen
        char part[9];
        snprintf(part, sizeof part, "%08x", r);
        token += part;
    }
    return token;
}

void AnswerBuffer::setNamePrefix(const std::string& prefix) {
    if (prefix == prefix_) return;
    release();
    prefix_ = prefix;
}

bool AnswerBuffer::ensure(uint32_t size) {
    if (view_ && size_ >= size) return true;
    release();
    const std::string name = freshAnswerName(prefix_);
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
    if (mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mapping); // someone else's: never read an answer from it
        mapping = nullptr;
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    void* view =
        mapping ? MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    if (view == nullptr) {
        error_ = GetLastError();
        if (mapping) CloseHandle(mapping);
        return false;
    }
    name_ = name;
    mapping_ = mapping;
    view_ = static_cast<char*>(view);
    size_ = size;
    return true;
}

void AnswerBuffer::release() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    view_ = nullptr;
    mapping_ = nullptr;
    size_ = 0;
    name_.clear();
}

Exchange exchangeRequest(HWND window, uint32_t kind, const Fields& fields, AnswerBuffer& buffer,
                         uint32_t answerSize, DWORD boundMs, uint32_t version) {
    static LONG serial = 0;
    const uint32_t id = static_cast<uint32_t>(InterlockedIncrement(&serial));
    Exchange out;
    if (!buffer.ensure(answerSize)) {
        out.delivery = Delivery::NoBuffer;
        out.error = buffer.lastError();
        return out;
    }
    memset(buffer.view(), 0, sizeof(KvoInspectAnswer)); // no answer until the host writes one
    const std::string request =
        kvotools::buildRequest(kind, id, buffer.name(), answerSize, fields, version);
    COPYDATASTRUCT data;
    data.dwData = KVO_INSPECT_MAGIC;
    data.cbData = static_cast<DWORD>(request.size());
    data.lpData = const_cast<char*>(request.data());
    DWORD_PTR result = 0;
    SetLastError(ERROR_SUCCESS);
    // SMTO_BLOCK: nothing else runs on this thread meanwhile; SMTO_ABORTIFHUNG: a host that
    // has not looked at its messages for seconds is not waited for at all.
    const DWORD sent = GetTickCount();
    const LRESULT delivered =
        SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                            SMTO_ABORTIFHUNG | SMTO_BLOCK, boundMs, &result);
    out.elapsedMs = GetTickCount() - sent;
    if (!delivered) {
        out.error = GetLastError();
        out.delivery = out.error == ERROR_TIMEOUT || out.error == ERROR_SUCCESS ? Delivery::TimedOut
                                                                                : Delivery::Failed;
    } else if (result != static_cast<DWORD_PTR>(KVO_INSPECT_ANSWERED)) {
        out.delivery = Delivery::NotTaken;
    } else if (!kvotools::readAnswer(buffer.view(), answerSize, id, out.answer, out.why, version)) {
        out.delivery = Delivery::Unreadable;
    } else {
        out.delivery = Delivery::Answered;
    }
    if (out.delivery != Delivery::Answered) buffer.release();
    return out;
}

void HostInspector::setToken(const std::string& token) {
    buffer_.setNamePrefix(kvotools::answerNamePrefix(token));
}

void HostInspector::setAnswerLimit(uint32_t bytes) {
    answerLimit_ = bytes < KVO_INSPECT_ANSWER_MIN   ? KVO_INSPECT_ANSWER_MIN
                   : bytes > KVO_INSPECT_ANSWER_MAX ? KVO_INSPECT_ANSWER_MAX
                                                    : bytes;
}

InspectOutcome HostInspector::findWindow(std::string& message) {
    const InspectOutcome outcome = lookForWindow(message);
    if (outcome == InspectOutcome::NoHost && !noHostTold_ && noHostNotice_.empty())
        noHostNotice_ = message;
    return outcome;
}

InspectOutcome HostInspector::lookForWindow(std::string& message) {
    const DWORD process = host_.id();
    if (process == 0) {
        message = "values are not shown: the host's process was not found after the launch, "
                  "so neither is a window of it that answers";
        return InspectOutcome::NoHost;
    }
    // Kept while requests reach it; looked for again after one that does not.
    if (window_ && windowProcess_ == process) return InspectOutcome::Ok;
    window_ = nullptr;
    uint32_t version = 0;
    HWND found = findInspectingWindow(process, &version);
    if (found == nullptr && host_.ended()) {
        message = "the host's process has ended";
        return InspectOutcome::HostEnded;
    }
    if (found == nullptr) {
        message = "values are not shown: the host does not answer inspection requests (none of "
                  "its windows carries the property \"" KVO_INSPECT_PROPERTY "\")";
        return InspectOutcome::NoHost;
    }
    if (version < KVO_INSPECT_VERSION_MIN) {
        message = "values are not shown: the host speaks version " + std::to_string(version) +
                  " of the inspection convention, kvodbg versions " +
                  std::to_string(KVO_INSPECT_VERSION_MIN) + " to " +
                  std::to_string(KVO_INSPECT_VERSION);
        return InspectOutcome::NoHost;
    }
    window_ = found;
    windowProcess_ = process;
    // A host of a later version speaks ours too.
    version_ = version < KVO_INSPECT_VERSION ? version : KVO_INSPECT_VERSION;
    return InspectOutcome::Ok;
}

InspectOutcome HostInspector::obstacle(std::string& message, bool atFault) {
    if (pausedSeen_ || faultHeld_) return findWindow(message);
    KvoLineStatus status;
    if (plugin_.GetCurrentLine(&status, 0, 0, 0) != KVO_OK) {
        message = "no script is being debugged";
        return InspectOutcome::NotPaused;
    }
    if (status.state == KVO_STATE_CLOSED) {
        message = "the script has ended";
        return InspectOutcome::HostEnded;
    }
    if (status.state == KVO_STATE_EXCEPTION) {
        // A host of version 2 may hold the faulting line in its own fault handling; only it
        // can say so, and only the stop reason asks.
        if (atFault) {
            const InspectOutcome found = findWindow(message);
            if (found != InspectOutcome::Ok || version_ >= 2) return found;
        }
        message = "the script stopped at an exception, not at a line: its host cannot answer";
        return InspectOutcome::NotPaused;
    }
    if (status.state != KVO_STATE_PAUSED) {
        message = "the script is running: values are read only while it is paused";
        return InspectOutcome::NotPaused;
    }
    return findWindow(message);
}

InspectResult<uint32_t> HostInspector::probe() {
    InspectResult<uint32_t> r;
    if (host_.ended())
        return inspectFailure<uint32_t>(InspectOutcome::HostEnded, "the script has ended");
    r.outcome = findWindow(r.message);
    if (r.ok()) r.value = version_;
    return r;
}

std::string HostInspector::takeNoHostNotice() {
    if (noHostNotice_.empty()) return std::string();
    noHostTold_ = true;
    std::string notice;
    notice.swap(noHostNotice_);
    return notice;
}

InspectOutcome HostInspector::undelivered(const Exchange& exchange, std::string& message) {
    const bool timedOut = exchange.delivery == Delivery::TimedOut;
    // A host that died fails the send at once, but may not have ended quite yet.
    HANDLE process = host_.handle();
    if (host_.ended() ||
        (!timedOut && process && WaitForSingleObject(process, kEndingWaitMs) == WAIT_OBJECT_0)) {
        message = "the host's process ended before it answered";
        return InspectOutcome::HostEnded;
    }
    // Given up long before the bound: the system takes the host for hung (it has not looked
    // at its messages for seconds) and sends it nothing until it looks again.
    if (timedOut && exchange.elapsedMs < boundMs_ / 2) {
        message = "the host is not answering: the system takes it for hung (it has not read "
                  "its messages for some seconds), so the request was not sent";
        return InspectOutcome::NoAnswer;
    }
    if (timedOut) {
        message = "the host did not answer within " + std::to_string(boundMs_) + " ms";
        return InspectOutcome::NoAnswer;
    }
    message = "the request did not reach the host's window (error " +
              std::to_string(exchange.error) + ")";
    return InspectOutcome::NoAnswer;
}

InspectOutcome HostInspector::ask(uint32_t kind, const Fields& fields, bool repeatable,
                                  InspectAnswer& answer, std::string& message, bool atFault) {
    // Each field takes 4 bytes of the request's fields for its count.
    size_t text = 0;
    for (const std::string& f : fields)
        text += f.size();
    const size_t room = KVO_INSPECT_FIELDS_MAX - 4 * fields.size();
    if (text > room) {
        message = std::string(fields.size() > 1 ? "the name and the expression are "
                                                : "the expression is ") +
                  std::to_string(text) + " bytes long: a request carries at most " +
                  std::to_string(room) + " bytes of it";
        return InspectOutcome::BadRequest;
    }
    const InspectOutcome blocked = obstacle(message, atFault);
    if (blocked != InspectOutcome::Ok) return blocked;
    // The size a longer answer needed before: the same list at the next stop is as long.
    uint32_t size = kFirstAnswerSize > wantedSize_ ? kFirstAnswerSize : wantedSize_;
    if (size > answerLimit_) size = answerLimit_;
    for (int attempt = 0;; ++attempt) {
        lastAnswerSize_ = size;
        Exchange exchange =
            exchangeRequest(window_, kind, fields, buffer_, size, boundMs_, version_);
        if (exchange.delivery != Delivery::Answered && exchange.delivery != Delivery::NoBuffer)
            window_ = nullptr; // looked for afresh next time
        switch (exchange.delivery) {
        case Delivery::Answered:
            break;
        case Delivery::TimedOut:
        case Delivery::Failed:
            return undelivered(exchange, message);
        case Delivery::NotTaken:
            message = "the host's window took the request but wrote no answer";
            return InspectOutcome::BadAnswer;
        case Delivery::Unreadable:
            message = "the host's answer cannot be read: " + exchange.why;
            return InspectOutcome::BadAnswer;
        case Delivery::NoBuffer:
            message = "kvodbg could not make the buffer for the host's answer (error " +
                      std::to_string(exchange.error) + ")";
            return InspectOutcome::NoAnswer;
        }
        answer = std::move(exchange.answer);
        // The script stands still: the same answer fits a buffer of the size it needs, or
        // as much of it as the limit holds.
        uint64_t whole = uint64_t(answer.needed) + KVO_INSPECT_ANSWER_MIN;
        if (whole > answerLimit_) whole = answerLimit_;
        if (!answer.cut || !repeatable || attempt > 0 || whole <= size) return InspectOutcome::Ok;
        size = static_cast<uint32_t>(whole);
        wantedSize_ = size;
    }
}

template <class T, class Read>
InspectResult<T> HostInspector::request(uint32_t kind, const Fields& fields, bool repeatable,
                                        Read read, bool atFault) {
    InspectAnswer answer;
    std::string message;
    const InspectOutcome outcome = ask(kind, fields, repeatable, answer, message, atFault);
    if (outcome != InspectOutcome::Ok) return inspectFailure<T>(outcome, message);
    InspectResult<T> r = read(std::move(answer));
    if (r.outcome == InspectOutcome::Cut)
        r.message += ", more than the " + std::to_string(lastAnswerSize_) + " bytes kvodbg takes";
    return r;
}

InspectResult<std::vector<HostVariable>> HostInspector::variables() {
    return request<std::vector<HostVariable>>(
        KVO_INSPECT_VARIABLES, {}, true,
        [this](InspectAnswer a) { return readVariables(std::move(a), version_); });
}

InspectResult<std::vector<LoopCounter>> HostInspector::loops() {
    return request<std::vector<LoopCounter>>(KVO_INSPECT_LOOPS, {}, true, readLoops);
}

InspectResult<std::vector<GosubLevel>> HostInspector::gosubStack() {
    return request<std::vector<GosubLevel>>(KVO_INSPECT_GOSUB_STACK, {}, true, readGosubStack);
}

// An evaluation may have effects in another host's language, and an assignment has one:
// neither is asked twice.
InspectResult<InspectValue> HostInspector::evaluate(const std::string& expression) {
    return request<InspectValue>(
        KVO_INSPECT_EVALUATE, {expression}, false,
        [this](const InspectAnswer& a) { return readValue(a, KVO_INSPECT_EVALUATE, version_); });
}

InspectResult<InspectValue> HostInspector::assign(const std::string& name,
                                                  const std::string& expression) {
    return request<InspectValue>(
        KVO_INSPECT_ASSIGN, {name, expression}, false,
        [this](const InspectAnswer& a) { return readValue(a, KVO_INSPECT_ASSIGN, version_); });
}

template <class T> bool HostInspector::beyondVersion(uint32_t kind, InspectResult<T>& refusal) {
    // The window tells the version; without one the request's own obstacle says why.
    std::string message;
    if (version_ == 0 && findWindow(message) != InspectOutcome::Ok) return false;
    if (version_ >= 2) return false;
    refusal = inspectFailure<T>(InspectOutcome::UnknownRequest,
                                "the host speaks version " + std::to_string(version_) +
                                    " of the inspection convention, which has no '" +
                                    kvotools::requestName(kind) + "'");
    return true;
}

InspectResult<std::vector<ArrayElement>> HostInspector::elements(const std::string& expression,
                                                                 uint32_t start, uint32_t count) {
    InspectResult<std::vector<ArrayElement>> refusal;
    if (beyondVersion(KVO_INSPECT_ELEMENTS, refusal)) return refusal;
    return request<std::vector<ArrayElement>>(
        KVO_INSPECT_ELEMENTS, {expression, std::to_string(start), std::to_string(count)}, true,
        readElements);
}

InspectResult<bool> HostInspector::check(const std::string& expression) {
    InspectResult<bool> refusal;
    if (beyondVersion(KVO_INSPECT_CHECK, refusal)) return refusal;
    return request<bool>(KVO_INSPECT_CHECK, {expression}, true, readCheck);
}

InspectResult<StopReason> HostInspector::stopReason() {
    InspectResult<StopReason> refusal;
    if (beyondVersion(KVO_INSPECT_STOP_REASON, refusal)) return refusal;
    InspectResult<StopReason> r =
        request<StopReason>(KVO_INSPECT_STOP_REASON, {}, true, readStopReason, true);
    // Only a host that holds the line of its fault answers there: it goes on answering.
    if (r.ok() && r.value.kind == "exception") faultHeld_ = true;
    return r;
}

} // namespace kvodbg
