// The command line's session: one CommandLine over the session core, whose members are
// defined by job:
//   command_loop.cpp         reading commands and carrying them out, waiting for news
//   stop_report.cpp          what the script does: its stops, exceptions and end as the
//                            user reads them, the host's output and errors, and the stops
//                            that are not the user's (a step on its way, a condition)
//   prompt.cpp               the terminal's prompt, its question, and Ctrl-C
//   breakpoint_commands.cpp  break, delete, clear, info breakpoints
//   script_commands.cpp      run, continue and the steps, list, and the value commands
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

struct Breakpoint {
    int number;
    std::string file;      // as the user typed it
    int line;              // counted from 1
    std::string condition; // evaluated by the host at each hit; empty: none
    std::vector<int> slots;
    std::vector<int> files; // the file index and line index of each slot
    std::vector<int> indexes;
};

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
    bool awaitingStop_ = false;     // the script goes on: no prompt until it stops
    bool interruptPending_ = false; // a Ctrl-C asked for a pause that has not come yet
    bool pauseAsked_ = false;       // a pause was asked for (also while a next goes on)
    bool question_ = false;         // "delete all breakpoints?" waits for its answer
    bool lossy_ = false;            // the command held what the system's code page cannot write
    Command repeatable_;            // what an empty line repeats at a terminal
    std::vector<Breakpoint> breakpoints_;
    int nextBreakpoint_ = 1;
    ScriptFlow flow_;
    Stepper stepper_;       // next and finish, by the adapter's rule (session/stepping.h)
    bool stepping_ = false; // a step, next or finish goes on
    StepKind stepKind_ = StepKind::In;
    // The script's values, from the host while it is paused: one stop's answers, kept as
    // the adapter keeps them (values/host_values.h), shown by the value commands.
    HostValues values_{session_};
    ValueCommands valueCommands_{
        values_, [this](int file, int line) { return session_.linePosition(file, line); }};

    // command_loop.cpp
    bool waitsForStop(const Command& c) const;
    static bool resumesOrPauses(const Command& c);
    bool execute(const Command& c);
    void help();

    // prompt.cpp
    void showPrompt();
    void report();
    void answer(const std::string& line);

    // stop_report.cpp
    void showHostOutput(bool wholeLinesOnly);
    void poll();
    bool goesOn(const SessionEvent& event, std::vector<std::string>& failures);
    bool breakpointStops(int file, int index, std::vector<std::string>& failures);
    bool resumeHost(bool step);
    void learnHost();
    void showHostErrors();

    // breakpoint_commands.cpp
    bool place(Breakpoint& b);
    void setBreakpoint(const Command& c);
    void deleteBreakpoint(int number);
    void deleteAll();
    void listBreakpoints();

    // script_commands.cpp
    void start();
    bool restart();
    void resume(const StepKind* kind);
    void list(const Command& c);
    bool valuesReadable();
    void valueCommand(const Command& c);
};

} // namespace kvodbg::cli
