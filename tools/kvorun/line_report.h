// What kvorun does at each line it reports, and where its script gives up, with the plug-in:
// the actions block read under its seqlock (a change takes effect at the next line), the
// line's actions decided (line_actions.h), logpoint messages written to the host's output,
// and a stop made the convention's way, with its reason kept for the front-end: BreakApp,
// then Debug at the line, so that the plug-in pauses there once. Platform-free: the plug-in,
// the output and the block's memory are the caller's (kvorun_main, or a test's recorder).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "common/actions_block.h"
#include "kvorun/line_actions.h"
#include "kvorun/script_runner.h"

namespace kvorun {

// The plug-in and the output as the line report uses them.
class LinePlugin {
  public:
    virtual ~LinePlugin() = default;
    virtual void breakApp() = 0;
    // Debug(file, line). For as long as it lasts the host answers the front-end's requests
    // from state, and STOP_REASON with reason.
    virtual void debug(int32_t file, int32_t line, ScriptState& state,
                       const StopReason& reason) = 0;
    // Text for the host's standard output, whole lines.
    virtual void output(const std::string& text) = 0;
};

class LineReport {
  public:
    explicit LineReport(LinePlugin& plugin) : plugin_(plugin) {}

    // The actions block's memory (room bytes), read at each line from now on; null: none.
    void attach(const void* view, size_t room) {
        view_ = view;
        room_ = room;
    }

    // An executed _d F,L.
    void line(int32_t file, int32_t line, ScriptState& state) {
        lastFile_ = file;
        lastLine_ = line;
        reported_ = true;
        if (view_ == nullptr) {
            plugin_.debug(file, line, state, none_);
            return;
        }
        decideAndReport(file, line, state);
    }

    // Whether the front-end asked for stops where the script gives up
    // (KVO_ACTIONS_SCRIPT_ERRORS), as the block says now.
    bool stopsAtErrors(ScriptState& state);

    // A run-time error of the script, before the host reports it: with the flag, a stop at
    // the line last reported (none before the first), with the host's text as the reason.
    void scriptError(const std::string& message, ScriptState& state) {
        stopWhereItFailed(StopReason::Kind::ScriptError, message, state);
    }
    // A fault of the processor inside the script's work, caught by the host: the same, with
    // kind "exception". False when it did not stop.
    bool fault(const std::string& message, ScriptState& state) {
        return stopWhereItFailed(StopReason::Kind::Exception, message, state);
    }

  private:
    LinePlugin& plugin_;
    const void* view_ = nullptr;
    size_t room_ = 0;
    kvotools::ActionsReader reader_;
    kvotools::ActionSet set_;
    LineActions actions_;
    LineDecision decision_;
    StopReason reason_; // of the stop being made
    const StopReason none_;
    bool reported_ = false; // a line has been reported: the last is where a failure stops
    int32_t lastFile_ = -1, lastLine_ = -1;

    void look(ScriptState& state);
    void decideAndReport(int32_t file, int32_t line, ScriptState& state);
    void writeLogs();
    void stop(int32_t file, int32_t line, ScriptState& state);
    bool stopWhereItFailed(StopReason::Kind kind, const std::string& message, ScriptState& state);
};

} // namespace kvorun
