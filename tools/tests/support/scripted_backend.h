// A debugging session the test scripts: what the debug adapter asks of its backend answered
// from fields the test sets, and the host's events played from a queue. Shared by the
// adapter's unit test and its fuzz target (tests/fuzz/fuzz_dap.cpp).
//
// The script: main.as calls *add in util.as, which is included twice (file indexes 1 and 2).
// Lines count from 0 here; a client counts from 1. The host inspects unless the test says
// otherwise: its variables, loops and gosub levels are fields, an expression is a variable's
// name, a number, or one the test gave a value or a refusal, and every question is noted.
#pragma once

#include <stdlib.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kvodbg/dap/backend.h"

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

    bool inspects = true;
    std::string noHostWhy = "values are not shown: the host does not answer inspection requests";
    // Every request fails with this outcome unless it is Ok (the probe too, for NoHost).
    kvodbg::InspectOutcome failure = kvodbg::InspectOutcome::Ok;
    std::map<std::string, int> vars;
    std::vector<kvodbg::LoopCounter> loopList;
    std::vector<kvodbg::GosubLevel> stack; // innermost first
    std::map<std::string, kvodbg::InspectValue> values;
    std::map<std::string, std::string> refusals; // expression -> the host's message
    std::string cut; // when set, every list comes back cut with this message: what it holds came
    std::vector<std::string> asked; // "variables", "evaluate x", ... in order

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
    template <class T> bool refuse(kvodbg::InspectResult<T>& r) {
        using kvodbg::InspectOutcome;
        if (!inspects)
            r = kvodbg::inspectFailure<T>(InspectOutcome::NoHost, noHostWhy);
        else if (ended)
            r = kvodbg::inspectFailure<T>(InspectOutcome::HostEnded, "the script has ended");
        else if (failure != InspectOutcome::Ok)
            r = kvodbg::inspectFailure<T>(failure, "the host did not answer within 5000 ms");
        return !r.ok();
    }
    kvodbg::InspectResult<uint32_t> probeInspection() override {
        asked.push_back("probe");
        kvodbg::InspectResult<uint32_t> r;
        r.outcome = kvodbg::InspectOutcome::Ok;
        if (!inspects) refuse(r);
        r.value = 1;
        return r;
    }
    kvodbg::InspectResult<std::vector<kvodbg::HostVariable>> variables() override {
        asked.push_back("variables");
        kvodbg::InspectResult<std::vector<kvodbg::HostVariable>> r;
        r.outcome = kvodbg::InspectOutcome::Ok;
        if (refuse(r)) return r;
        for (auto v = vars.rbegin(); v != vars.rend(); ++v) // a host's own order: the adapter sorts
            r.value.push_back({v->first, "int", std::to_string(v->second)});
        cutShort(r);
        return r;
    }
    // A list the host holds, or the refusal of the moment.
    template <class T> kvodbg::InspectResult<T> list(const char* question, const T& held) {
        asked.push_back(question);
        kvodbg::InspectResult<T> r;
        r.outcome = kvodbg::InspectOutcome::Ok;
        if (!refuse(r)) r.value = held;
        cutShort(r);
        return r;
    }
    template <class T> void cutShort(kvodbg::InspectResult<T>& r) const {
        if (!r.ok() || cut.empty()) return;
        r.outcome = kvodbg::InspectOutcome::Cut;
        r.message = cut;
    }
    kvodbg::InspectResult<std::vector<kvodbg::LoopCounter>> loops() override {
        return list("loops", loopList);
    }
    kvodbg::InspectResult<std::vector<kvodbg::GosubLevel>> gosubStack() override {
        return list("gosub stack", stack);
    }
    kvodbg::InspectResult<kvodbg::InspectValue> valueOf(const std::string& e) {
        kvodbg::InspectResult<kvodbg::InspectValue> r;
        r.outcome = kvodbg::InspectOutcome::Ok;
        if (refuse(r)) return r;
        char* end = nullptr;
        const long number = strtol(e.c_str(), &end, 10);
        if (refusals.count(e))
            r = kvodbg::inspectFailure<kvodbg::InspectValue>(kvodbg::InspectOutcome::HostError,
                                                             refusals[e]);
        else if (values.count(e))
            r.value = values[e];
        else if (vars.count(e))
            r.value = {"int", std::to_string(vars[e])};
        else if (!e.empty() && *end == '\0')
            r.value = {"int", std::to_string(number)};
        else
            r = kvodbg::inspectFailure<kvodbg::InspectValue>(kvodbg::InspectOutcome::HostError,
                                                             "unknown '" + e + "'");
        return r;
    }
    kvodbg::InspectResult<kvodbg::InspectValue> evaluate(const std::string& e) override {
        asked.push_back("evaluate " + e);
        return valueOf(e);
    }
    kvodbg::InspectResult<kvodbg::InspectValue> assign(const std::string& name,
                                                       const std::string& e) override {
        asked.push_back("assign " + name + " " + e);
        kvodbg::InspectResult<kvodbg::InspectValue> r = valueOf(e);
        if (r.ok() && name == "cnt")
            r = kvodbg::inspectFailure<kvodbg::InspectValue>(kvodbg::InspectOutcome::HostError,
                                                             "cnt cannot be assigned");
        if (r.ok()) vars[name] = atoi(r.value.value.c_str());
        return r;
    }
    void terminate() override { ended = true; }
    void close() override { closed = true; }
};

} // namespace kvotest
