// The adapter's questions about the paused script's values, through the session core
// (session/win32/debug_session_values.cpp, which turns the host's positions into the source's
// lines, for the command line too): text between UTF-8 and the system's ANSI code page, in which
// the host has it.
#include "kvodbg/dap/win32/plugin_backend.h"
#include "kvodbg/session/win32/text_encoding.h"

namespace kvodbg {
namespace {

// Each question that returns an InspectResult tests session_ first and answers with this when it
// is empty, as it is before prepare() has succeeded and after close(). The caller gets a NotPaused
// outcome with a message, and the null pointer is not followed.
template <class T> InspectResult<T> noSession() {
    return inspectFailure<T>(InspectOutcome::NotPaused, "no script is being debugged");
}

// The outcome as it came, its message in UTF-8.
template <class T, class U> InspectResult<T> carried(const InspectResult<U>& from) {
    // Successful results pass through here too: the outcome handed over decides which it is. The
    // value is not carried, since T and U may differ, so a caller that has one must set it
    // afterwards.
    return inspectFailure<T>(from.outcome, ansiToUtf8(from.message));
}

// The braces fill InspectValue by position (type, value, dims), so a change in the order of its
// fields has to be followed here.
InspectValue utf8(const InspectValue& v) {
    return {ansiToUtf8(v.type), ansiToUtf8(v.value), v.dims};
}

InspectResult<InspectValue> valueResult(const InspectResult<InspectValue>& from) {
    InspectResult<InspectValue> r = carried<InspectValue>(from);
    r.value = utf8(from.value);
    return r;
}

// On failure the refusal is ready to return, and `what` names the part at fault: "name" gives "the
// name holds a character that...". On success the refusal is left untouched.
bool ansiText(const std::string& utf8Text, const char* what, std::string& ansi,
              InspectResult<InspectValue>& refusal) {
    if (utf8ToAnsi(utf8Text, ansi)) return true;
    refusal = inspectFailure<InspectValue>(
        InspectOutcome::BadRequest, std::string("the ") + what +
                                        " holds a character that the system's code page, in which "
                                        "the host reads it, cannot write");
    return false;
}

} // namespace

InspectResult<uint32_t> PluginBackend::probeInspection() {
    if (!session_) return noSession<uint32_t>();
    const InspectResult<uint32_t> found = session_->probeInspection();
    InspectResult<uint32_t> r = carried<uint32_t>(found);
    r.value = found.value;
    return r;
}

InspectResult<std::vector<HostVariable>> PluginBackend::variables() {
    if (!session_) return noSession<std::vector<HostVariable>>();
    // Not const, because its strings are converted in place and the whole list is then moved out,
    // which spares a second copy of a long listing.
    InspectResult<std::vector<HostVariable>> got = session_->variables();
    InspectResult<std::vector<HostVariable>> r = carried<std::vector<HostVariable>>(got);
    for (HostVariable& v : got.value)
        for (std::string* text : {&v.name, &v.type, &v.value, &v.dims})
            makeUtf8(*text);
    // Comes last: carried() has already read the message, and the loop has converted the strings
    // that move along.
    r.value = std::move(got.value);
    return r;
}

InspectResult<std::vector<LoopCounter>> PluginBackend::loops() {
    if (!session_) return noSession<std::vector<LoopCounter>>();
    const InspectResult<std::vector<LoopCounter>> got = session_->loops();
    InspectResult<std::vector<LoopCounter>> r = carried<std::vector<LoopCounter>>(got);
    r.value = got.value;
    return r;
}

InspectResult<std::vector<GosubLevel>> PluginBackend::gosubStack() {
    if (!session_) return noSession<std::vector<GosubLevel>>();
    const InspectResult<std::vector<GosubLevel>> got = session_->gosubStack();
    InspectResult<std::vector<GosubLevel>> r = carried<std::vector<GosubLevel>>(got);
    // Only the label is text; the file and line are numbers and are copied unchanged.
    for (const GosubLevel& level : got.value)
        r.value.push_back({ansiToUtf8(level.label), level.file, level.line});
    return r;
}

InspectResult<InspectValue> PluginBackend::evaluate(const std::string& expression) {
    if (!session_) return noSession<InspectValue>();
    InspectResult<InspectValue> refusal;
    std::string ansi;
    // Text that cannot be converted is refused here, so the host is not asked about an altered
    // expression.
    if (!ansiText(expression, "expression", ansi, refusal)) return refusal;
    return valueResult(session_->evaluate(ansi));
}

InspectResult<InspectValue> PluginBackend::assign(const std::string& name,
                                                  const std::string& expression) {
    if (!session_) return noSession<InspectValue>();
    InspectResult<InspectValue> refusal;
    std::string ansiName, ansiExpression;
    // The name is tried first and || stops at the first failure, so when both are bad the refusal
    // speaks of the name. The session is asked to assign only when both have been converted.
    if (!ansiText(name, "name", ansiName, refusal) ||
        !ansiText(expression, "expression", ansiExpression, refusal))
        return refusal;
    return valueResult(session_->assign(ansiName, ansiExpression));
}

InspectResult<std::vector<ArrayElement>> PluginBackend::elements(const std::string& expression,
                                                                 uint32_t start, uint32_t count) {
    using List = std::vector<ArrayElement>;
    if (!session_) return noSession<List>();
    std::string ansi;
    // Tested here without ansiText(), whose refusal is an InspectResult<InspectValue> and not a
    // list.
    if (!utf8ToAnsi(expression, ansi))
        return inspectFailure<List>(InspectOutcome::BadRequest,
                                    "the expression holds a character that the system's code "
                                    "page, in which the host reads it, cannot write");
    InspectResult<List> got = session_->elements(ansi, start, count);
    InspectResult<List> r = carried<List>(got);
    for (ArrayElement& e : got.value)
        for (std::string* text : {&e.index, &e.type, &e.value})
            makeUtf8(*text);
    r.value = std::move(got.value);
    return r;
}

InspectResult<StopReason> PluginBackend::stopReason() {
    if (!session_) return noSession<StopReason>();
    InspectResult<StopReason> got = session_->stopReason();
    InspectResult<StopReason> r = carried<StopReason>(got);
    // Moved first and converted afterwards in r; got is not read again.
    r.value = std::move(got.value);
    makeUtf8(r.value.message);
    for (WatchChange& c : r.value.changes)
        for (std::string* text : {&c.expression, &c.before, &c.after})
            makeUtf8(*text);
    return r;
}

InspectResult<bool> PluginBackend::check(const std::string& expression) {
    if (!session_) return noSession<bool>();
    std::string ansi;
    if (!utf8ToAnsi(expression, ansi))
        return inspectFailure<bool>(InspectOutcome::BadRequest,
                                    "the expression holds a character that the system's code "
                                    "page, in which the host reads it, cannot write");
    const InspectResult<bool> got = session_->check(ansi);
    InspectResult<bool> r = carried<bool>(got);
    // The answer is this value together with the outcome that carried() copied.
    r.value = got.value;
    return r;
}

bool PluginBackend::setActions(uint32_t flags, const std::vector<kvotools::Action>& actions,
                               std::string& error) {
    if (!session_) {
        error = "no script is being debugged";
        return false;
    }
    // A copy, so the client's list stays in UTF-8. The session sees it only once every string has
    // been converted: if the third action's logMessage fails, the first two are not set either.
    std::vector<kvotools::Action> ansi = actions;
    for (kvotools::Action& a : ansi)
        for (std::string* text : {&a.condition, &a.hitCondition, &a.logMessage, &a.expression}) {
            // Converted into a string of its own, so that on failure *text still holds the
            // client's UTF-8 for the error message, which needs no conversion back.
            std::string converted;
            if (!utf8ToAnsi(*text, converted)) {
                error = "'" + *text +
                        "' holds a character that the system's code page, in which the host "
                        "reads it, cannot write";
                return false;
            }
            *text = std::move(converted);
        }
    if (session_->setActions(flags, std::move(ansi), error)) return true;
    // Unlike the message built above, this one comes from the session in the ANSI code page.
    error = ansiToUtf8(error);
    return false;
}

} // namespace kvodbg
