/*
 * Each reported line first takes in a newer actions block if there is one, then goes straight to
 * the plug-in when nothing waits there, or is decided: log text is written, then a stop or a plain
 * report follows. Script failures use the same stop routine, with the last reported line as their
 * place.
 */
#include "kvorun/line_report.h"

namespace kvorun {

void LineReport::look(ScriptState& state) {
    if (reader_.look(view_, room_, set_) == kvotools::ActionsReader::Look::Taken)
        actions_.take(set_, state);
}

void LineReport::decideAndReport(int32_t file, int32_t line, ScriptState& state) {
    look(state);
    if (actions_.quiet(file, line)) {
        plugin_.debug(file, line, state, none_);
        return;
    }
    actions_.decide(file, line, state, decision_);
    // Logs go out before the stop, so a message is already written when the plug-in pauses at this
    // line.
    if (!decision_.logs.empty()) writeLogs();
    if (decision_.stop) {
        reason_ = std::move(decision_.reason);
        stop(file, line, state);
        return;
    }
    plugin_.debug(file, line, state, none_);
    // What the front-end set during a pause is not a change the script made.
    if (actions_.watching()) actions_.rebaseWatches(state);
}

void LineReport::writeLogs() {
    const bool marked = (actions_.flags() & KVO_ACTIONS_LOG_TO_OUTPUT) != 0;
    std::string text;
    for (const std::string& message : decision_.logs) {
        // One marked line per line of the message: a line end inside it cannot make the
        // rest read as the script's own output.
        size_t from = 0;
        for (;;) {
            const size_t end = message.find_first_of("\r\n", from);
            if (marked) text += KVO_ACTIONS_LOG_MARKER;
            text.append(message, from, end == std::string::npos ? std::string::npos : end - from);
            text += '\n';
            if (end == std::string::npos) break;
            // A CR LF pair counts as one line end: "a\r\nb" gives two lines, "a\n\nb" three with
            // an empty one between.
            from = end + (message.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        }
    }
    plugin_.output(text);
}

void LineReport::stop(int32_t file, int32_t line, ScriptState& state) {
    plugin_.breakApp();
    plugin_.debug(file, line, state, reason_);
    // Cleared only after debug returns, since the host answers STOP_REASON from this object while
    // the call lasts.
    reason_ = StopReason();
    if (actions_.watching()) actions_.rebaseWatches(state);
}

bool LineReport::stopsAtErrors(ScriptState& state) {
    if (view_ == nullptr) return false;
    look(state);
    return (actions_.flags() & KVO_ACTIONS_SCRIPT_ERRORS) != 0;
}

bool LineReport::stopWhereItFailed(StopReason::Kind kind, const std::string& message,
                                   ScriptState& state) {
    // Before the first reported line there is no position to stop at, and the block is then not
    // read either.
    if (!reported_ || !stopsAtErrors(state)) return false;
    reason_ = StopReason();
    reason_.kind = kind;
    reason_.message = message;
    stop(lastFile_, lastLine_, state);
    return true;
}

} // namespace kvorun
