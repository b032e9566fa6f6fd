// The front-end's client of host inspection (include/kvodebug_values.h): it finds the
// window of the launched host that answers, and asks it, while the script is paused, for the
// script's variables, open loops and gosub levels, an expression's value, or a new value of
// a variable. Every wait is bounded, every failure is an outcome with its words
// (../value_answer.h), and nothing here ends or changes the session. Text goes in and comes
// back in the system's ANSI code page, as the host has it; positions are the host's file and
// line indexes, which the session's line map turns into lines.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "common/value_request_format.h"
#include "kvodbg/values/value_answer.h"
#include "kvodbg/values/win32/host_process.h"
#include "kvodebug.h"

namespace kvodbg {

// The top-level window of the process that carries the inspection property, or null; its
// value (the version the host speaks) in *version.
HWND findInspectingWindow(DWORD processId, uint32_t* version = nullptr);

// The buffer answers come back in: a named mapping, kept for the requests that come back
// answered and made afresh after one that does not, so that an answer that comes late lands
// in a buffer that no later request reads (the id in each answer is a second guard).
class AnswerBuffer {
  public:
    AnswerBuffer() = default;
    AnswerBuffer(const AnswerBuffer&) = delete;
    AnswerBuffer& operator=(const AnswerBuffer&) = delete;
    ~AnswerBuffer() { release(); }

    // At least size bytes under a name no request has used; false (error in lastError)
    // when no mapping could be made.
    bool ensure(uint32_t size);
    // How the names of the buffers made from now on begin (common/win32/value_window.h's
    // answerNamePrefix of the session's token); by default the process and a tick say it.
    void setNamePrefix(const std::string& prefix);
    void release();
    const std::string& name() const { return name_; }
    char* view() const { return view_; }
    DWORD lastError() const { return error_; }

  private:
    std::string prefix_;
    std::string name_;
    HANDLE mapping_ = nullptr;
    char* view_ = nullptr;
    uint32_t size_ = 0;
    DWORD error_ = 0;
};

// How one request went, below the outcomes: for the client, and for tests that ask a window
// directly (also while the script runs).
enum class Delivery {
    Answered,   // the answer is in `answer`
    TimedOut,   // no answer within the bound
    Failed,     // not delivered (the window or its thread is gone); `error` says why
    NotTaken,   // the window returned without writing an answer
    Unreadable, // the buffer holds no answer to this request; `why` says what is wrong
    NoBuffer    // the answer buffer could not be made; `error` says why
};
struct Exchange {
    Delivery delivery = Delivery::Failed;
    kvotools::InspectAnswer answer;
    std::string why;
    DWORD error = 0;
    DWORD elapsedMs = 0; // how long the send took: a hung host's fails at once
};
// Sends one request of that version to the window, for an answer of at most answerSize
// bytes in buffer, waiting at most boundMs. Unless it comes back answered, the buffer is
// released.
Exchange exchangeRequest(HWND window, uint32_t kind, const kvotools::Fields& fields,
                         AnswerBuffer& buffer, uint32_t answerSize, DWORD boundMs,
                         uint32_t version = KVO_INSPECT_VERSION);

// A token for a session, of letters and digits, that no other process can foresee: the host
// the session starts takes it from the environment (kvotools::kInspectTokenVariable) and
// answers the requests whose answer names carry it, whatever others send meanwhile.
std::string newSessionToken();

class HostInspector {
  public:
    static constexpr DWORD kDefaultBoundMs = 5000;
    // The first buffer of a request (or the size a cut answer last needed, when that is
    // more); a cut answer to a request that changes nothing is asked again once, in a buffer
    // of the size the host said it needs, or of the limit when it needs more: what does not
    // fit even then is Cut, with as much of it as the limit holds.
    static constexpr uint32_t kFirstAnswerSize = 64 * 1024;

    // plugin: the front-end's exports (the state comes from GetCurrentLine); host: the
    // process the session launched and watches. Both outlive the inspector.
    HostInspector(const KvoExports& plugin, const HostProcess& host)
        : plugin_(plugin), host_(host) {}
    HostInspector(const HostInspector&) = delete;
    HostInspector& operator=(const HostInspector&) = delete;

    // What the session read of the state at its last poll: paused (and not resumed since)
    // spares each request its own read of GetCurrentLine, a lock pair of the channel. The
    // host leaves such a pause only when the session resumes it (which says false first) or
    // when it ends, which the request then finds.
    void setPausedSeen(bool paused) { pausedSeen_ = paused; }
    // The session resumed the host: a fault it held is let go.
    void resumed() {
        pausedSeen_ = false;
        faultHeld_ = false;
    }
    // How long one request waits for the host (default kDefaultBoundMs).
    void setBound(DWORD ms) { boundMs_ = ms; }
    // The token of the session the host was started with: the answer names carry it.
    void setToken(const std::string& token);
    // The largest answer taken, header included (default and at most KVO_INSPECT_ANSWER_MAX,
    // at least KVO_INSPECT_ANSWER_MIN); a longer one is Cut.
    void setAnswerLimit(uint32_t bytes);

    // Whether the host inspects, without asking it anything and in any state: Ok with the
    // version both speak (the lower of the host's and this front-end's), HostEnded, or
    // NoHost with the reason. Requests go in that version.
    InspectResult<uint32_t> probe();
    // The version requests go in, once a window has been found (0 before).
    uint32_t version() const { return version_; }
    // Why values are not shown, once per session: the reason of the first NoHost outcome;
    // empty before it and every time after.
    std::string takeNoHostNotice();

    InspectResult<std::vector<HostVariable>> variables(); // by name
    InspectResult<std::vector<LoopCounter>> loops();      // outermost first
    InspectResult<std::vector<GosubLevel>> gosubStack();  // innermost first
    InspectResult<InspectValue> evaluate(const std::string& expression);
    // Sets a variable, or one element of an array ("a(3)", of a host of version 2), to an
    // expression's value; the value is the new one.
    InspectResult<InspectValue> assign(const std::string& name, const std::string& expression);
    // Version 2; a host of version 1 is not asked (UnknownRequest, with why).
    InspectResult<std::vector<ArrayElement>> elements(const std::string& expression, uint32_t start,
                                                      uint32_t count);
    InspectResult<bool> check(const std::string& expression);
    // Why the host stopped. Asked also where the plug-in's state reads "exception": a host
    // that holds the faulting line in its own fault handling answers "exception", and from
    // then on until the session resumes it, it answers every request there.
    InspectResult<StopReason> stopReason();
    // Whether the host holds the line of its fault (it said so to stopReason()).
    bool faultHeld() const { return faultHeld_; }

  private:
    const KvoExports& plugin_;
    const HostProcess& host_;
    DWORD boundMs_ = kDefaultBoundMs;
    uint32_t answerLimit_ = KVO_INSPECT_ANSWER_MAX;
    HWND window_ = nullptr; // the answering window, found for windowProcess_
    DWORD windowProcess_ = 0;
    AnswerBuffer buffer_;
    bool pausedSeen_ = false;
    bool faultHeld_ = false;  // the host holds its faulting line (state 3) until resumed
    uint32_t version_ = 0;    // the version requests go in: the host's, at most ours
    uint32_t wantedSize_ = 0; // the size a cut answer last asked for again: where requests start
    uint32_t lastAnswerSize_ = 0; // the buffer of the last request sent
    std::string noHostNotice_;
    bool noHostTold_ = false;

    // What stands in the way of a request now (an outcome other than Ok), with its words.
    // atFault: the request may go where the state reads "exception" (the stop reason).
    InspectOutcome obstacle(std::string& message, bool atFault = false);
    InspectOutcome findWindow(std::string& message); // and keeps a NoHost reason to tell once
    InspectOutcome lookForWindow(std::string& message);
    // One request through to an answer that reads; otherwise the outcome that stopped it.
    // A request that changes nothing (repeatable) is asked again once when it was cut.
    InspectOutcome ask(uint32_t kind, const kvotools::Fields& fields, bool repeatable,
                       kvotools::InspectAnswer& answer, std::string& message, bool atFault = false);
    InspectOutcome undelivered(const Exchange& exchange, std::string& message);
    template <class T, class Read>
    InspectResult<T> request(uint32_t kind, const kvotools::Fields& fields, bool repeatable,
                             Read read, bool atFault = false);
    // A request of version 2 to a host of version 1: why it is not asked.
    template <class T> bool beyondVersion(uint32_t kind, InspectResult<T>& refusal);
};

} // namespace kvodbg
