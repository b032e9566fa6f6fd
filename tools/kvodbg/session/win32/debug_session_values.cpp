// The session core's answers to a front-end's questions about the paused script's values
// (values/host_questions.h): the inspector's, with the host's positions (line indexes, which a line
// longer than 1999 bytes or a NUL byte makes differ from lines) turned into the source's
// lines through the line map, as stops are. Both front-ends take them from here.
#include "kvodbg/session/win32/debug_session.h"

#include "kvodbg/session/host_errors.h"

namespace kvodbg {
namespace {

// A position the host does not know (-1 -1) stays so.
template <class Place> void toSourceLine(const DebugSession& session, Place& p) {
    if (p.file >= 0 && p.line >= 0) p.line = session.copyLine(p.file, p.line);
}

} // namespace

InspectResult<std::vector<LoopCounter>> DebugSession::loops() {
    InspectResult<std::vector<LoopCounter>> r = inspector_.loops();
    for (LoopCounter& l : r.value)
        toSourceLine(*this, l);
    return r;
}

InspectResult<StopReason> DebugSession::stopReason() {
    InspectResult<StopReason> r = inspector_.stopReason();
    HostError e;
    if (r.ok() && r.value.kind == "script-error" && parseHostError(r.value.message, e))
        r.value.message = e.message;
    return r;
}

InspectResult<std::vector<GosubLevel>> DebugSession::gosubStack() {
    InspectResult<std::vector<GosubLevel>> r = inspector_.gosubStack();
    for (GosubLevel& g : r.value)
        toSourceLine(*this, g);
    return r;
}

} // namespace kvodbg
