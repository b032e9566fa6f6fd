/*
 * Puts questions about the script's values to the host and remembers whether the host can answer
 * them at all. Answers pass through noted, which learns this from their outcome; once support_ is
 * DoesNot, refused answers in the host's place with the stored reason. The lists and the stop
 * reason are kept in optional slots and asked for once until a slot is emptied, while elements,
 * check, evaluate and assign go to the host at each call.
 */
#include "kvodbg/host_values.h"

#include <algorithm>

namespace kvodbg {

// DoesNot is final here: a later good answer changes only Unknown. A HostError proves inspection
// as well as a value does, since the host had to take the question to refuse it. Other outcomes
// leave support_ as it was.
template <class T> InspectResult<T> HostValues::noted(InspectResult<T> result) {
    if (result.outcome == InspectOutcome::NoHost && support_ != HostSupport::DoesNot) {
        support_ = HostSupport::DoesNot;
        why_ = result.message;
    } else if ((result.ok() || result.outcome == InspectOutcome::HostError) &&
               support_ == HostSupport::Unknown) {
        support_ = HostSupport::Inspects;
    }
    return result;
}

// Once the host is known not to inspect, every request is answered here with why.
template <class T> bool HostValues::refused(InspectResult<T>& out) const {
    if (support_ != HostSupport::DoesNot) return false;
    out = inspectFailure<T>(InspectOutcome::NoHost, why_);
    return true;
}

void HostValues::learn() {
    // An answer may have told that the host inspects before its version was looked at.
    if (support_ == HostSupport::DoesNot || version_ != 0) return;
    const InspectResult<uint32_t> probe = noted(host_.probeInspection());
    // A failed probe leaves version_ at 0, so a later learn asks again unless the outcome was
    // NoHost.
    if (probe.ok()) version_ = probe.value;
}

// Hands out the reason a single time and an empty string otherwise; the adapter relies on this to
// announce the missing values once.
std::string HostValues::takeNotice() {
    if (support_ != HostSupport::DoesNot || told_) return std::string();
    told_ = true;
    return why_;
}

template <class T, class Ask>
const InspectResult<T>& HostValues::cached(std::optional<InspectResult<T>>& slot, Ask ask) {
    if (!slot) {
        InspectResult<T> r;
        if (!refused(r)) r = noted(ask());
        // Failures are stored too, so a question that failed is not repeated for the same slot.
        // The reference returned points into the slot and is good only until the slot is emptied
        // or refilled.
        slot = std::move(r);
    }
    return *slot;
}

const InspectResult<std::vector<HostVariable>>& HostValues::globals() {
    return cached(globals_, [this] {
        InspectResult<std::vector<HostVariable>> r = host_.variables();
        const auto byName = [](const HostVariable& a, const HostVariable& b) {
            return a.name < b.name;
        };
        // A host may answer in its own order; kvorun's is already this one.
        if (!std::is_sorted(r.value.begin(), r.value.end(), byName))
            std::stable_sort(r.value.begin(), r.value.end(), byName);
        return r;
    });
}

const InspectResult<std::vector<LoopCounter>>& HostValues::loops() {
    return cached(loops_, [this] { return host_.loops(); });
}

const InspectResult<std::vector<GosubLevel>>& HostValues::gosubStack() {
    return cached(stack_, [this] { return host_.gosubStack(); });
}

int HostValues::depth() {
    const InspectResult<std::vector<GosubLevel>>& s = gosubStack();
    // -1 says the depth is not known, which differs from 0, outside any gosub. A list that was cut
    // also gives -1, as its size would be too small.
    return s.ok() ? static_cast<int>(s.value.size()) : -1;
}

const StopReason& HostValues::stopReason() {
    if (!stopReason_) {
        StopReason none;
        if (takesActions()) {
            InspectResult<StopReason> r = noted(host_.stopReason());
            if (r.ok()) none = std::move(r.value);
        }
        // Without actions, or when the question fails, a default StopReason is stored, so callers
        // cannot tell the two apart and the host is not asked again.
        stopReason_ = std::move(none);
    }
    return *stopReason_;
}

InspectResult<std::vector<ArrayElement>> HostValues::elements(const std::string& expression,
                                                              uint32_t start, uint32_t count) {
    InspectResult<std::vector<ArrayElement>> r;
    if (refused(r)) return r;
    return noted(host_.elements(expression, start, count));
}

InspectResult<bool> HostValues::check(const std::string& expression) {
    InspectResult<bool> r;
    if (refused(r)) return r;
    return noted(host_.check(expression));
}

InspectResult<InspectValue> HostValues::evaluate(const std::string& expression) {
    InspectResult<InspectValue> r;
    if (refused(r)) return r;
    return noted(host_.evaluate(expression));
}

InspectResult<InspectValue> HostValues::assign(const std::string& name,
                                               const std::string& expression) {
    InspectResult<InspectValue> r;
    if (refused(r)) return r;
    // Done before the host is asked, so it happens even when the assignment then fails; a refused
    // call does not get this far.
    forgetValues();
    return noted(host_.assign(name, expression));
}

} // namespace kvodbg
