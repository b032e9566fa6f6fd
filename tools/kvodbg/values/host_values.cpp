#include "kvodbg/values/host_values.h"

#include <algorithm>

#include "kvodbg/values/value_text.h"

namespace kvodbg {
namespace {

// Whether a result is what the host has to say at this stop (an answer, or that it does not
// inspect), rather than a request that got no answer this time.
bool kept(InspectOutcome outcome) {
    switch (outcome) {
    case InspectOutcome::Ok:
    case InspectOutcome::Cut:
    case InspectOutcome::HostError:
    case InspectOutcome::UnknownRequest:
    case InspectOutcome::NoHost:
        return true;
    default:
        return false;
    }
}

} // namespace

template <class T> InspectResult<T> HostValues::noted(InspectResult<T> result) {
    // The host's own text reaches a screen: no control byte of it as it is.
    if (result.outcome == InspectOutcome::HostError) result.message = shownText(result.message);
    if (result.outcome == InspectOutcome::NoHost && support_ != HostSupport::DoesNot) {
        support_ = HostSupport::DoesNot;
        why_ = result.message;
    } else if ((result.ok() || result.outcome == InspectOutcome::Cut ||
                result.outcome == InspectOutcome::HostError) &&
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
    if (probe.ok()) version_ = probe.value;
}

std::string HostValues::takeNotice() {
    if (support_ != HostSupport::DoesNot || told_) return std::string();
    told_ = true;
    return why_;
}

std::string HostValues::takeCutNotice() {
    std::string notice;
    notice.swap(cutNotice_);
    return notice;
}

template <class T, class Ask>
const InspectResult<T>& HostValues::cached(std::optional<InspectResult<T>>& slot, const char* what,
                                           Ask ask) {
    if (!slot || !kept(slot->outcome)) {
        InspectResult<T> r;
        if (!refused(r)) r = noted(ask());
        if (r.outcome == InspectOutcome::Cut)
            cutNotice_ += std::string("the list of ") + what + " is not whole: " + r.message + "\n";
        slot = std::move(r);
    }
    return *slot;
}

const InspectResult<std::vector<HostVariable>>& HostValues::globals() {
    return cached(globals_, "variables", [this] {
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
    return cached(loops_, "open loops", [this] { return host_.loops(); });
}

const InspectResult<std::vector<GosubLevel>>& HostValues::gosubStack() {
    return cached(stack_, "gosub levels", [this] {
        InspectResult<std::vector<GosubLevel>> r = host_.gosubStack();
        for (GosubLevel& level : r.value)
            level.label = shownText(level.label);
        return r;
    });
}

int HostValues::depth() {
    const InspectResult<std::vector<GosubLevel>>& s = gosubStack();
    return s.ok() ? static_cast<int>(s.value.size()) : -1;
}

const StopReason& HostValues::stopReason() {
    if (!stopReason_) {
        StopReason none;
        if (takesActions()) {
            InspectResult<StopReason> r = noted(host_.stopReason());
            if (r.ok()) none = std::move(r.value);
        }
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
    forgetValues();
    return noted(host_.assign(name, expression));
}

} // namespace kvodbg
