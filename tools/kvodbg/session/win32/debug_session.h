// The session core both front-ends drive (the command line and the debug adapter): the
// plug-in's exports, the instrumented copies and their source lines, the channel, the
// breakpoint slots, the launch, the poll and the end, in the order the plug-in asks for:
//   1. prepare(): DBOutDir, DBCommonDir, DBEncode (the script and its includes become
//      NNN.ds files run by the host and NNN.as copies read here for source lines), then
//      GenerateChannelName and CreateDebugChannel; slots set from then on are in force
//      from the first line;
//   2. launch(): DebugExec starts the host on 000.ds, telling it the channel by --channel;
//   3. poll(), every few milliseconds: GetCurrentLine, turned into events by StopTracker
//      (../session_events.h), with a look at the host's own process (values/win32/host_process.h);
//   4. finish(): CloseDebugHandle (which also ends a host still running), then
//      CloseDebugChannel; removeOutDir() for a directory of its own.
// While the host is paused, the script's values come from the host itself (HostQuestions,
// debug_session_values.cpp): through the inspector, the host's positions turned into the
// source's lines by the line map.
// Nothing here prints; failures come back as text for the front-end to show.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/actions_block.h"
#include "common/win32/actions_mapping.h"
#include "kvodbg/session/line_map.h"
#include "kvodbg/session/session_events.h"
#include "kvodbg/values/host_questions.h"
#include "kvodbg/values/win32/host_process.h"
#include "kvodbg/values/win32/host_value_client.h"
#include "kvodebug.h"

namespace kvodbg {

// Every export of the plug-in, resolved once at start.
struct Api : KvoExports {
    HMODULE module = nullptr;
    // False, with the reason in error, when the plug-in cannot be used.
    bool load(std::string& error);
};

struct SessionOptions {
    std::string script;      // the main script's full path (the encoder splits it at its last \)
    std::string outDir;      // full path
    std::string commonDir;   // full path or empty
    std::string hostProgram; // full path
    bool ownOutDir = false;  // a fresh directory of ours, removed at the end
};

// GetFullPathName's answer, or the path itself when it has none.
std::string fullPath(const std::string& path);
// A fresh directory name under the temporary directory (not yet made).
std::string freshOutDirName();
// kvorun.exe beside the running program.
std::string defaultHostProgram();

class DebugSession : public HostQuestions {
  public:
    DebugSession(Api& api, SessionOptions options) : api_(api), options_(std::move(options)) {}
    DebugSession(const DebugSession&) = delete;
    DebugSession& operator=(const DebugSession&) = delete;

    const SessionOptions& options() const { return options_; }
    Api& api() { return api_; }

    // Step 1: instrument and create the channel; false with error set.
    bool prepare(std::string& error);
    // Step 2: start the host; false with error set.
    bool launch(std::string& error);
    // Step 3: one status read; at most one event. Call it only after launch().
    SessionEvent poll();
    // Step 4: end the launcher (and the host), then the channel. Safe to call twice.
    void finish();
    // Only the first half of finish(): the host ends, the channel stays.
    void stopHost();
    // Removes an output directory of our own, with its files; with force, any.
    void removeOutDir(bool force = false);

    // What a front-end may wait on for news of the script instead of a fixed sleep, with a
    // short timeout (the plug-in may have no events, and a change of state needs a poll to
    // be seen): the channel's paused event, when the plug-in made one, and the host's
    // process while the session watches it. Writes at most room handles; returns how many.
    DWORD wakeHandles(HANDLE* out, DWORD room) const;

    // The host's process as found after the launch, or null (kept until removeOutDir()).
    HANDLE hostProcess() const { return host_.handle(); }
    // The script's values, asked of the host while it is paused (kvodebug_values.h).
    HostInspector& inspector() { return inspector_; }
    // The same through the line map: text in the system's ANSI code page, as the host has
    // it; positions as lines of the source (of the copy NNN.as, as copyLine gives them).
    InspectResult<uint32_t> probeInspection() override { return inspector_.probe(); }
    InspectResult<std::vector<HostVariable>> variables() override { return inspector_.variables(); }
    InspectResult<std::vector<LoopCounter>> loops() override;
    InspectResult<std::vector<GosubLevel>> gosubStack() override;
    InspectResult<InspectValue> evaluate(const std::string& expression) override {
        return inspector_.evaluate(expression);
    }
    InspectResult<InspectValue> assign(const std::string& name,
                                       const std::string& expression) override {
        return inspector_.assign(name, expression);
    }
    InspectResult<std::vector<ArrayElement>> elements(const std::string& expression, uint32_t start,
                                                      uint32_t count) override {
        return inspector_.elements(expression, start, count);
    }
    // A script error's message as the host's error lines have it, without the instrumented
    // copy's name and line that it begins with (the stop is at that line).
    InspectResult<StopReason> stopReason() override;
    InspectResult<bool> check(const std::string& expression) override {
        return inspector_.check(expression);
    }

    // What the host decides at each line (kvodebug_values.h, version 2): the actions block,
    // made beside the channel by prepare() and rewritten here, in force at the host's next
    // line. Lines are the source's (from 0), turned into line indexes here as slots are;
    // watches keep -1 -1. False, with why, when the block cannot hold them or is missing.
    bool setActions(uint32_t flags, std::vector<kvotools::Action> actions, std::string& error);

    bool launched() const { return launched_; }
    Phase phase() const { return tracker_.phase(); }
    const KvoLineStatus& last() const { return tracker_.last(); }

    // Run control. resume(): KVO_OK, or the plug-in's result (KVO_NOT_PAUSED...).
    int32_t resume(bool step);
    bool requestPause() { return api_.BreakApp(0, 0, 0, 0) == KVO_OK; }
    // The recorded exception's name and address text; false when none is recorded.
    bool exceptionInfo(std::string& name, std::string& address);

    // The encoder's file list: entry k names file index k, as the encoder wrote it.
    const std::vector<std::string>& files() const { return files_; }
    std::string fileName(int file) const;
    // The lines of file index k, from its copy NNN.as; empty for an unknown index.
    const std::vector<std::string>& source(int file);
    // "main.as:5: mes 1" for a file index and a line index (counted from 0).
    std::string position(int file, int index);
    // The same for a line of the copy (from 0), as the values' positions are.
    std::string linePosition(int file, int line);
    // The line of the copy (from 0) that holds a line index. Line indexes count the
    // rewriter's reads, which a line longer than 1999 bytes or one with a NUL byte makes
    // differ from lines; the instrumented copy tells which (../line_map.h).
    int copyLine(int file, int index) const;
    // The line index that a breakpoint on a line of the copy (from 0) takes: the first one
    // with a debug statement.
    int lineIndexOn(int file, int line) const;
    // Whether the host reports a line of the copy (from 0): a debug statement stands on it.
    bool reports(int file, int line) const;
    // The lines of the file where a breakpoint stands: the host reports them and they do
    // something (a blank line, a comment or a label alone is reported, and does nothing).
    // Both front-ends move a breakpoint asked for on another line to the next of these
    // (nextReportedLine, ../script_lines.h).
    std::vector<bool> reportedLines(int file);
    // One text per file whose lines do not each have one index, set by prepare().
    const std::vector<std::string>& warnings() const { return warnings_; }
    // The host's error lines, once, after it has ended: its file and line names (the
    // instrumented copy NNN.ds) turned into the source's name and line.
    std::vector<std::string> takeHostErrors();

    // Breakpoint slots, straight into the channel's table.
    int freeSlot();                             // -1 when all 256 are in use
    bool setSlot(int slot, int file, int line); // line index counted from 0
    void clearSlot(int slot) { api_.DeleteBreakPoint(slot, 0, 0, 0); }
    void clearAllSlots() { api_.ClearBreakPoint(0, 0, 0, 0); }
    KvoBreakPointSlot readSlot(int slot);

  private:
    Api& api_;
    SessionOptions options_;
    char channel_[KVO_CHANNEL_NAME_BUFFER] = {};
    bool channelOpen_ = false;
    HANDLE paused_ = nullptr;          // the channel's paused event, opened beside it
    kvotools::ActionsMapping actions_; // the actions block, made beside the channel
    bool launched_ = false;
    HostProcess host_; // the process DebugExec started
    HostInspector inspector_{api_, host_};
    StopTracker tracker_;
    std::vector<std::string> files_;
    std::vector<std::vector<std::string>> sources_;
    std::vector<bool> loaded_;
    std::vector<LineMap> maps_; // by file index
    std::vector<std::string> warnings_;
    bool hostErrorsTaken_ = false;

    void mapLines();
    std::string outputName(int file, const char* extension) const;
    std::string errorsFile() const;

    bool createChannel(std::string& error);
};

} // namespace kvodbg
