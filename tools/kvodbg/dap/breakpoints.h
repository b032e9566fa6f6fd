// The client's breakpoints: each source's list as setBreakpoints last gave it, verified
// against the lines that report, placed in the channel's slots (one for each file index of
// the source, so a file included twice stops in both copies), and at every hit tested for
// their conditions and counted for hit conditions and logpoints. Lines count from 0 here.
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

#include "kvodbg/dap/backend.h"
#include "common/hit_condition.h"
#include "common/log_message.h"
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
    HitCondition hit;
    bool isLog = false;
    std::vector<LogPiece> log;
    long hits = 0;
    std::vector<int> files; // file indexes
    std::vector<int> slots;
};

class BreakpointTable {
  public:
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

    // What one stop of the host at file:line is for the breakpoints there: each condition
    // is tested, each hit counted, and those that let this hit through stop (their ids) or
    // log (their messages, to be rendered by the caller).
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
    std::string conditionsRefused_; // why a condition is not verified, once known
    std::map<std::string, std::vector<Breakpoint>> bySource_; // by pathKey

    Breakpoint make(const WantedBreakpoint& want, const std::string& path,
                    const std::vector<int>& files, const std::vector<bool>& reported,
                    int firstLine);
    void release(Breakpoint& b);
};

} // namespace kvodbg
