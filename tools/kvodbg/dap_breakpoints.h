// The client's breakpoints: each source's list as setBreakpoints last gave it, verified
// against the lines that report, placed in the channel's slots (one for each file index of
// the source, so a file included twice stops in both copies), and counted at every hit for
// hit conditions and logpoints. Lines count from 0 here.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kvodbg/dap_backend.h"
#include "kvodbg/hit_condition.h"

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
    HitCondition hit;
    bool isLog = false;
    std::string logMessage;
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

    // What one stop of the host at file:line is for the breakpoints there: each is counted,
    // and those whose hit condition lets this hit through stop (their ids) or log.
    struct Hits {
        std::vector<int> stopping;
        std::vector<std::string> logs;
    };
    Hits hit(int file, int line);

  private:
    DapBackend& backend_;
    int nextId_ = 1;
    std::map<std::string, std::vector<Breakpoint>> bySource_; // by pathKey

    Breakpoint make(const WantedBreakpoint& want, const std::string& path,
                    const std::vector<int>& files, const std::vector<bool>& reported,
                    int firstLine);
};

} // namespace kvodbg
