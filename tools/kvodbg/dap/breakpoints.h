// The client's breakpoints: each source's list as setBreakpoints last gave it, verified
// against the lines that report, placed in the channel's slots (one for each file index of
// the source, so a file included twice stops in both copies) or handed to the host, and at
// every hit tested for their conditions and counted for hit conditions and logpoints. Lines
// count from 0 here. Beside them, the data breakpoints (watches) of setDataBreakpoints.
//
// A breakpoint with a condition, a hit condition or a log message (an "action") is decided
// where the host allows: a host of version 2 decides it at each line itself, from the
// actions block (actions()), with no pause; for any other host it takes slots and is decided
// here at each pause (hit()). Plain breakpoints always take slots. Before the host is known
// the table assumes one that decides (the adapter holds the script at its first line to
// look), and decideIn() moves the actions to where the host's version says.
//
// A condition is evaluated at each hit: false lets the hit go as if there were no
// breakpoint, true goes on to the hit condition, which counts only the hits at which the
// condition held. A condition that cannot be evaluated stops, whatever the hit condition
// says, and is not counted.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/actions_block.h"
#include "common/hit_condition.h"
#include "common/log_message.h"
#include "kvodbg/dap/backend.h"
#include "kvodbg/values/value_text.h"

namespace kvodbg {

// One breakpoint as the client asked for it: lines from 0 (negative: none such).
struct WantedBreakpoint {
    int line = -1;
    std::string condition;
    std::string hitCondition;
    bool isLog = false;
    std::string logMessage;
};

struct Breakpoint {
    int id = 0;
    int requestedLine = 0;
    int line = -1; // the line it stops at when verified
    bool verified = false;
    std::string message; // why it is not verified
    std::string condition;
    std::string hitText; // the hit condition as written, for the host
    HitCondition hit;
    bool isLog = false;
    std::string logText; // the log message as written, for the host
    std::vector<LogPiece> log;
    long hits = 0;
    std::vector<int> files; // file indexes
    std::vector<int> slots;
    // Decided at each line by the host, rather than here at a pause.
    bool action() const { return !condition.empty() || !hitText.empty() || isLog; }
};

// A watch: the script stops at the line after one that changed the expression's value.
struct DataBreakpoint {
    int id = 0;
    std::string expression;
    bool verified = false;
    std::string message; // why it is not verified
};

class BreakpointTable {
  public:
    enum class Decider {
        Host,   // actions go to the host (version 2)
        Adapter // actions take slots and are decided here at each pause
    };

    explicit BreakpointTable(DapBackend& backend) : backend_(backend) {}

    // Replaces the breakpoints of the source at path with these, placed in its file
    // indexes (none: it is no file of the script) on the lines that report there.
    // firstLine is the client's number for line 0, for the messages. The new list, in the
    // request's order.
    const std::vector<Breakpoint>& replace(const std::string& path, const std::vector<int>& files,
                                           const std::vector<bool>& reported,
                                           const std::vector<WantedBreakpoint>& wanted,
                                           int firstLine);

    // From now on a breakpoint with a condition is not verified, for this reason (the host
    // cannot evaluate one). Those that were are given up (their slots too); a copy of each
    // as it is now.
    std::vector<Breakpoint> refuseConditions(const std::string& why);

    // Where actions are decided from now on; the breakpoints it changed (an action that
    // finds no slot any more is unverified), a copy of each as it is now.
    std::vector<Breakpoint> decideIn(Decider decider);
    Decider decider() const { return decider_; }
    // Whether a verified breakpoint is an action the host is to decide.
    bool hasHostActions() const;

    // Replaces the data breakpoints: each expression verified unless refused (why not
    // empty, for all of them) or its access type is not a write.
    struct WantedWatch {
        std::string expression;
        std::string accessType; // empty: write
    };
    const std::vector<DataBreakpoint>& replaceWatches(const std::vector<WantedWatch>& wanted,
                                                      const std::string& why);
    const std::vector<DataBreakpoint>& watches() const { return watches_; }
    // Every verified watch becomes unverified, for this reason; a copy of each.
    std::vector<DataBreakpoint> refuseWatches(const std::string& why);

    // The actions block's records: the host's breakpoints, one for each file index, and the
    // watches.
    std::vector<kvotools::Action> actions() const;
    // A breakpoint by id, or null.
    const Breakpoint* find(int id) const;

    // What one stop of the host at file:line is for the breakpoints there that are decided
    // here: each condition is tested, each hit counted, and those that let this hit through
    // stop (their ids) or log (their messages, to be rendered by the caller).
    struct Failure {
        int id;
        std::string condition, error;
    };
    struct Hits {
        std::vector<int> stopping;               // including those whose condition failed
        std::vector<std::vector<LogPiece>> logs; // in the breakpoints' order
        std::vector<Failure> failures;           // conditions that could not be evaluated
    };
    using ConditionTest = std::function<ConditionVerdict(const std::string& condition)>;
    Hits hit(int file, int line, const ConditionTest& test);

  private:
    DapBackend& backend_;
    int nextId_ = 1;
    Decider decider_ = Decider::Host;
    std::string conditionsRefused_; // why a condition is not verified, once known
    std::map<std::string, std::vector<Breakpoint>> bySource_; // by pathKey
    std::vector<DataBreakpoint> watches_;

    Breakpoint make(const WantedBreakpoint& want, const std::string& path,
                    const std::vector<int>& files, const std::vector<bool>& reported,
                    int firstLine);
    // Slots for each of the breakpoint's files at its line; false (none kept) when they run out.
    bool claimSlots(Breakpoint& b);
    void release(Breakpoint& b);
    bool inSlots(const Breakpoint& b) const { return !b.action() || decider_ == Decider::Adapter; }
};

} // namespace kvodbg
