// The command line's session: one CommandLine over the session core, whose members are
// defined by job:
//   command_loop.cpp         reading commands and carrying them out, waiting for news
//   stop_report.cpp          what the script does: its stops, exceptions and end as the
//                            user reads them, the host's output and errors, and the stops
//                            that are not the user's (a step on its way, a condition)
//   prompt.cpp               the terminal's prompt, its questions, and Ctrl-C
//   breakpoint_commands.cpp  break, tbreak, condition, enable, disable, delete, clear,
//                            info breakpoints
//   script_commands.cpp      run, kill, continue and the steps, list, the gosub levels
//                            (frame, up, down), and the value commands
#pragma once

#include <string>
#include <vector>

#include "kvodbg/cli/command_parser.h"
#include "kvodbg/cli/value_commands.h"
#include "kvodbg/cli/win32/command_reader.h"
#include "kvodbg/session/script_lines.h"
#include "kvodbg/session/stepping.h"
#include "kvodbg/session/win32/debug_session.h"
#include "kvodbg/session/win32/host_output.h"
#include "kvodbg/values/host_values.h"

namespace kvodbg::cli {

std::string baseName(const std::string& path);

// A breakpoint or a watchpoint (they share their numbers, as in gdb). A breakpoint with a
// condition or hits to pass is decided by a host that takes the front-end's actions (version
// 2 of the values convention) at each line, with no pause; any other one is a slot of the
// channel, decided here at each pause. A watchpoint is the host's alone.
struct Breakpoint {
    int number = 0;
    bool watch = false;     // a watchpoint on expression
    std::string expression; // watch: what it watches
    std::string file;       // as the user typed it (or the current file's name)
    int askedLine = 0;      // counted from 1, as asked
    int line = 0;           // counted from 1: the line it stops at (the next one that reports)
    std::string condition;  // evaluated by the host at each hit; empty: none
    bool temporary = false; // deleted at its first stop
    bool enabled = true;
    long hits = 0;       // stops where its condition held (passed ones too)
    int ignore = 0;      // hits still to pass without a stop
    bool byHost = false; // an action of the host's (hostBase: its hits when it became one)
    long hostBase = 0;
    std::vector<int> slots;
    std::vector<int> files; // the file index and line index of each slot (or each copy)
    std::vector<int> indexes;
};

// What a question at the prompt waits to be answered for.
enum class Question { None, DeleteAll, UndisplayAll, Restart, Kill };

class CommandLine {
  public:
    CommandLine(DebugSession& session, bool interactive, bool catchHostOutput)
        : session_(session), interactive_(interactive), catchHostOutput_(catchHostOutput),
          stepper_(flow_) {}

    // What the session holds once it has been prepared: the script's flow for next/finish.
    void prepared() {
        flow_ = ScriptFlow();
        for (size_t i = 0; i < session_.files().size(); ++i)
            flow_.setFile(static_cast<int>(i), session_.source(static_cast<int>(i)));
        listFile_ = 0;
        listCentre_ = listNext_ = -1;
    }

    // The command loop; returns when the user quits or the input ends.
    void run(CommandReader& reader);
    // Ctrl-C and the other console events (see prompt.h); false ends the session.
    bool actOnConsoleEvents();
    // Waits a moment, or less: until a command comes, a console event, a pause of the
    // script (the channel's paused event) or the end of its process.
    void waitForNews(HANDLE input);
    void finish();

  private:
    DebugSession& session_;
    bool interactive_;
    bool catchHostOutput_; // the host writes into a pipe of ours (see HostOutput)
    HostOutput hostOutput_;
    bool prompted_ = false;         // a prompt stands on the terminal
    bool awaitingEnd_ = false;      // an exception was told: its end comes before the prompt
    DWORD faultedAt_ = 0;           // when (the prompt comes anyway a while later)
    bool endedAtException_ = false; // the script's end was that of its exception
    bool faultHeld_ = false; // the host holds its faulting line: values read, continue ends it
    bool interruptPending_ = false;      // a Ctrl-C asked for a pause that has not come yet
    bool pauseAsked_ = false;            // a pause was asked for (also while a next goes on)
    Question question_ = Question::None; // answered by the next line
    bool lossy_ = false; // the command held what the system's code page cannot write
    Command repeatable_; // what an empty line repeats at a terminal
    std::vector<Breakpoint> breakpoints_;
    int nextBreakpoint_ = 1;
    int stoppedAt_ = 0;                // the breakpoint this stop is named by (0: none)
    std::vector<WatchChange> changes_; // a watchpoint's stop: what changed
    ScriptFlow flow_;
    Stepper stepper_;       // step, next, until and finish, by the adapter's rule
    bool stepping_ = false; // a step, next, until or finish goes on
    StepKind stepKind_ = StepKind::In;
    int stepsLeft_ = 0; // step N, next N: the steps still to end, this one too
    // Where list and break LINE look: the file, the line to centre a list on (from 0; -1:
    // none), the first line of a list that goes on (-1: the next list centres).
    int listFile_ = 0, listCentre_ = -1, listNext_ = -1;
    // The script's values, from the host while it is paused: one stop's answers, kept as
    // the adapter keeps them (values/host_values.h), shown by the value commands.
    HostValues values_{session_};
    ValueCommands valueCommands_{
        values_, [this](int file, int line) { return session_.linePosition(file, line); }};

    // command_loop.cpp
    bool waitsForStop(const Command& c) const;
    bool execute(const Command& c);

    // prompt.cpp
    bool promptStands() const;
    bool endAwaited() const; // the host's end after its exception, for a while
    void showPrompt();
    void report();
    void ask(Question q);
    void answer(const std::string& line);
    void answered(Question q);

    // stop_report.cpp
    void showHostOutput(bool wholeLinesOnly);
    void poll();
    void reportStop(const SessionEvent& event, const std::vector<std::string>& failures);
    bool goesOn(const SessionEvent& event, std::vector<std::string>& failures);
    bool breakpointStops(int file, int index, std::vector<std::string>& failures);
    bool resumeHost(bool step);
    void learnHost();
    void showHostErrors();

    // breakpoint_commands.cpp
    Breakpoint* findBreakpoint(int number);
    bool hostDecides(const Breakpoint& b) const;
    std::string whyNoWatches() const;
    void sendActions();
    void handOverToHost();
    bool parses(const std::string& expression);
    void setWatch(const Command& c);
    bool place(Breakpoint& b, bool quiet);
    void unplace(Breakpoint& b);
    void setBreakpoint(const Command& c);
    void setCondition(const Command& c);
    void enable(const std::vector<int>& numbers, bool on);
    void deleteBreakpoint(int number);
    void deleteAll();
    void listBreakpoints(bool watchesOnly);

    // script_commands.cpp
    bool stopped() const;
    void start();
    bool restart();
    void kill();
    void resume(const Command& c);
    void continueFrom(int count);
    bool step(StepKind kind, int count, const Command& c);
    void list(const Command& c);
    void listLines(int file, int first, int asked);
    int fileOf(const Command& c);
    void frameCommand(const Command& c);
    void centreOnSelected();
    bool valuesReadable();
    void valueCommand(const Command& c);
};

} // namespace kvodbg::cli
