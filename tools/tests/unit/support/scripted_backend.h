// A debugging session the test scripts: what the debug adapter asks of its backend answered
// from fields the test sets, and the host's events played from a queue. Shared by the
// adapter's unit test and its fuzz target (tests/fuzz/fuzz_dap.cpp).
//
// The script: main.as calls *add in util.as, which is included twice (file indexes 1 and 2).
// Lines count from 0 here; a client counts from 1.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kvodbg/dap_backend.h"

namespace kvotest {

class ScriptedBackend : public kvodbg::DapBackend {
  public:
    std::vector<std::vector<std::string>> sources = {
        {"; main", "\tgosub *add", "\tmes 1", "#include \"util.as\"", "#include \"util.as\""},
        {"*add", "\tx = 1", "\treturn"},
        {"*add", "\tx = 1", "\treturn"}};
    std::vector<std::vector<bool>> reported = {
        {true, true, true, false, false}, {true, true, true}, {true, true, true}};
    int capacity = 256;
    std::map<int, std::pair<int, int>> slots;
    std::deque<kvodbg::SessionEvent> events;
    std::vector<std::string> resumes; // "step" or "continue", in order
    int pauseRequests = 0;
    bool prepared = false, started = false, closed = false, stopOnEntry = false;
    bool ended = false; // terminated: the host is not paused any more
    std::string output;
    std::vector<std::string> hostErrors, notes;
    kvodbg::ExitStatus exit = kvodbg::ExitStatus::Known;
    long long exitCodeValue = 0xC0000094LL;

    bool prepare(const kvodbg::LaunchArguments& a, std::string& error) override {
        if (a.program != "/s/main.as") {
            error = "launch: the program '" + a.program + "' does not exist";
            return false;
        }
        prepared = true;
        return true;
    }
    bool start(bool entry, std::string&) override {
        started = true;
        stopOnEntry = entry;
        return true;
    }
    std::vector<kvodbg::ScriptFile> files() override {
        return {{"main.as", "/s/main.as"}, {"util.as", "/s/util.as"}, {"util.as", "/s/util.as"}};
    }
    std::vector<std::string> sourceLines(int f) override { return sources[f]; }
    std::vector<bool> reportedLines(int f) override { return reported[f]; }
    std::vector<int> filesAt(const std::string& p) override {
        if (p == "/s/main.as") return {0};
        if (p == "/s/util.as") return {1, 2};
        return {};
    }
    int freeSlot() override {
        for (int s = 0; s < capacity; ++s)
            if (!slots.count(s)) return s;
        return -1;
    }
    bool setSlot(int s, int f, int l) override {
        slots[s] = {f, l};
        return true;
    }
    void clearSlot(int s) override { slots.erase(s); }
    bool resume(bool step) override {
        if (ended) return false;
        resumes.push_back(step ? "step" : "continue");
        return true;
    }
    bool requestPause() override {
        ++pauseRequests;
        return true;
    }
    kvodbg::SessionEvent poll() override {
        if (events.empty()) return kvodbg::SessionEvent{};
        const kvodbg::SessionEvent e = events.front();
        events.pop_front();
        return e;
    }
    bool exceptionInfo(std::string& name, std::string& address) override {
        name = "Divide By Zero";
        address = "0x00401234";
        return true;
    }
    kvodbg::ExitStatus exitStatus(long long& code) override {
        code = exitCodeValue;
        return exit;
    }
    std::string takeOutput() override {
        std::string o;
        o.swap(output);
        return o;
    }
    std::vector<std::string> takeHostErrors() override {
        std::vector<std::string> e;
        e.swap(hostErrors);
        return e;
    }
    std::vector<std::string> warnings() override { return notes; }
    void terminate() override { ended = true; }
    void close() override { closed = true; }
};

} // namespace kvotest
