// What a front-end knows of the paused host's values: whether the host inspects at all
// (include/kvodebug_values.h), learnt at its first pause, and what it answered at the
// current stop. Each list is asked once per stop and forgotten when the host goes on, so a
// client that pages through 10,000 globals, or asks scopes, variables and the stack of one
// stop, costs one request of each kind; a request that got no answer (none in time, one
// that cannot be read) is not kept, and the next use asks again. A host that does not
// inspect is asked nothing more once that is known, and why is said once. The host's own
// words (its messages, its labels) come with their control bytes escaped (value_text.h).
// The debug adapter keeps one over its backend, the command line one over the session core
// (host_questions.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kvodbg/values/host_questions.h"

namespace kvodbg {

enum class HostSupport {
    Unknown, // the host has not paused yet
    Inspects,
    DoesNot
};

class HostValues {
  public:
    explicit HostValues(HostQuestions& host) : host_(host) {}

    HostSupport support() const { return support_; }
    // The version of the convention the host and this front-end both speak, once the host
    // is known to inspect (0 before, and for a host that does not).
    uint32_t version() const { return version_; }
    // Whether the host takes the front-end's actions (version 2): it decides conditions,
    // hit conditions, logpoints and watches at each line, and stops at its script's errors.
    bool takesActions() const { return support_ == HostSupport::Inspects && version_ >= 2; }
    // Why the host does not inspect, once that is known (empty before).
    const std::string& why() const { return why_; }
    // At a pause of the host: looks whether it inspects (for its window; nothing is asked)
    // while that is not known.
    void learn();
    // Why values are not shown, once: the reason the first time the adapter learns that the
    // host does not inspect, empty every other time.
    std::string takeNotice();
    // What a list the host cut at this stop lacks, once for each list: "the list of
    // variables is not whole: ..." (empty when there is nothing new to tell).
    std::string takeCutNotice();
    // Another host (the script started again): nothing is known of it yet.
    void reset() {
        support_ = HostSupport::Unknown;
        version_ = 0;
        why_.clear();
        told_ = false;
        forget();
    }
    // The host goes on: the stop's answers are forgotten.
    void forget() {
        globals_.reset();
        loops_.reset();
        stack_.reset();
        cutNotice_.clear();
        stopReason_.reset();
    }

    // This stop's answers, asked at their first use.
    const InspectResult<std::vector<HostVariable>>& globals(); // sorted by name
    const InspectResult<std::vector<LoopCounter>>& loops();
    const InspectResult<std::vector<GosubLevel>>& gosubStack();
    // The gosub levels open at this stop, or -1 when the host cannot tell.
    int depth();
    // Why the host stopped here, asked once a stop of a host that takes actions; "none"
    // (the plug-in stopped it) for any other host and where the host cannot tell.
    const StopReason& stopReason();

    InspectResult<InspectValue> evaluate(const std::string& expression);
    // Also forgets the stop's variables: one of them has changed.
    InspectResult<InspectValue> assign(const std::string& name, const std::string& expression);
    InspectResult<std::vector<ArrayElement>> elements(const std::string& expression, uint32_t start,
                                                      uint32_t count);
    InspectResult<bool> check(const std::string& expression);
    // An evaluation may change the script's values in some hosts' languages.
    void forgetValues() {
        globals_.reset();
        loops_.reset();
    }

  private:
    HostQuestions& host_;
    HostSupport support_ = HostSupport::Unknown;
    uint32_t version_ = 0;
    std::string why_; // why the host does not inspect
    bool told_ = false;
    std::optional<InspectResult<std::vector<HostVariable>>> globals_;
    std::optional<InspectResult<std::vector<LoopCounter>>> loops_;
    std::optional<InspectResult<std::vector<GosubLevel>>> stack_;
    std::string cutNotice_; // what the lists cut at this stop lack, not told yet
    std::optional<StopReason> stopReason_;

    // What a result says of the host: NoHost means it does not inspect, Ok that it does.
    template <class T> InspectResult<T> noted(InspectResult<T> result);
    template <class T> bool refused(InspectResult<T>& out) const;
    // The stop's answer in slot, asked (by ask) at its first use, and again while what
    // slot holds is no answer; what is a cut list called in its notice.
    template <class T, class Ask>
    const InspectResult<T>& cached(std::optional<InspectResult<T>>& slot, const char* what,
                                   Ask ask);
};

} // namespace kvodbg
