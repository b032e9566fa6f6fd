// A debugging session the test scripts: what the debug adapter asks of its backend answered
// from fields the test sets, and the host's events played from a queue. Shared by the
// adapter's unit test and its fuzz target (tests/fuzz/fuzz_dap.cpp).
//
// The script: main.as calls *add in util.as, which is included twice (file indexes 1 and 2).
// Lines count from 0 here; a client counts from 1. The host inspects unless the test says
// otherwise, in version 2 of the convention unless the test says 1: its variables (integers,
// typed values and arrays), loops and gosub levels are fields, an expression is a variable's
// name, an element "a(3)", a number, or one the test gave a value or a refusal, and every
// question is noted. What the host was handed to decide (the actions block) is kept, and
// why it stopped is the test's to say (reason), until it goes on.
#pragma once

#include <stdlib.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kvodbg/dap/backend.h"
#include "kvodbg/values/value_answer.h"

namespace kvotest {

// An array of the scripted host: its elements in the host's order, first index fastest.
struct ScriptedArray {
    std::string type = "int";
    std::vector<int> dims;
    std::vector<std::string> values;
    std::string dimsText() const {
        std::string t;
        for (int d : dims)
            t += (t.empty() ? "" : ",") + std::to_string(d);
        return t;
    }
    // "1,2" for element 1 + 2 * dims[0] of a two-dimensional array.
    std::string indexText(size_t at) const {
        std::string t;
        for (int d : dims) {
            t += (t.empty() ? "" : ",") + std::to_string(at % static_cast<size_t>(d));
            at /= static_cast<size_t>(d);
        }
        return t;
    }
    // The element an index text names, or -1.
    long find(const std::string& index) const {
        for (size_t i = 0; i < values.size(); ++i)
            if (indexText(i) == index) return static_cast<long>(i);
        return -1;
    }
};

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
    std::string output; // the host's output, logpoints' marked lines among it
    kvodbg::HostOutputSplitter outputLines;
    std::vector<std::string> hostErrors, notes;
    kvodbg::ExitStatus exit = kvodbg::ExitStatus::Known;
    long long exitCodeValue = 0xC0000094LL;

    bool inspects = true;
    uint32_t version = 2; // of the values convention
    std::string noHostWhy = "values are not shown: the host does not answer inspection requests";
    // Every request fails with this outcome unless it is Ok (the probe too, for NoHost).
    kvodbg::InspectOutcome failure = kvodbg::InspectOutcome::Ok;
    std::map<std::string, int> vars;
    std::map<std::string, kvodbg::InspectValue> typed; // globals of other types: "str", "double"
    std::map<std::string, ScriptedArray> arrays;
    std::vector<kvodbg::LoopCounter> loopList;
    std::vector<kvodbg::GosubLevel> stack; // innermost first
    std::map<std::string, kvodbg::InspectValue> values;
    std::map<std::string, std::string> refusals; // expression -> the host's message
    std::string cut; // when set, every list comes back cut with this message: what it holds came
    std::vector<std::string> asked; // "variables", "evaluate x", ... in order
    kvodbg::StopReason reason;      // why the host stopped, until it goes on
    // The actions block as last written, and how often it was.
    uint32_t actionFlags = 0;
    std::vector<kvotools::Action> actions;
    int actionWrites = 0;
    bool actionsFail = false; // the block cannot hold them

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
    bool setActions(uint32_t flags, const std::vector<kvotools::Action>& a,
                    std::string& error) override {
        if (actionsFail) {
            error = "the actions take more than the block";
            return false;
        }
        actionFlags = flags;
        actions = a;
        ++actionWrites;
        return true;
    }
    // The host's actions at a line, by id (each once, whatever copies of a file have it).
    std::vector<int> actionIds(uint32_t kind) const {
        std::vector<int> ids;
        for (const kvotools::Action& a : actions)
            if (a.kind == kind && (ids.empty() || ids.back() != static_cast<int>(a.id)))
                ids.push_back(static_cast<int>(a.id));
        return ids;
    }
    bool resume(bool step) override {
        if (ended) return false;
        resumes.push_back(step ? "step" : "continue");
        reason = kvodbg::StopReason();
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
    std::vector<kvodbg::HostOutputPiece> takeOutput() override {
        outputLines.add(output.data(), output.size());
        output.clear();
        return outputLines.take(false);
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
        r.value = version;
        return r;
    }
    template <class T> bool beyondVersion(const char* request, kvodbg::InspectResult<T>& r) {
        if (refuse(r)) return true;
        if (version >= 2) return false;
        r = kvodbg::inspectFailure<T>(kvodbg::InspectOutcome::UnknownRequest,
                                      std::string("version 1 has no '") + request + "'");
        return true;
    }
    kvodbg::InspectResult<std::vector<kvodbg::HostVariable>> variables() override {
        asked.push_back("variables");
        kvodbg::InspectResult<std::vector<kvodbg::HostVariable>> r;
        r.outcome = kvodbg::InspectOutcome::Ok;
        if (refuse(r)) return r;
        for (auto v = vars.rbegin(); v != vars.rend(); ++v) // a host's own order: the adapter sorts
            r.value.push_back({v->first, "int", std::to_string(v->second)});
        for (const auto& t : typed)
            r.value.push_back({t.first, t.second.type, t.second.value});
        for (const auto& a : arrays)
            r.value.push_back(
                {a.first, a.second.type, "", version >= 2 ? a.second.dimsText() : ""});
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
        const size_t open = e.find('(');
        const std::string name = e.substr(0, open);
        if (arrays.count(name) && version >= 2) {
            const ScriptedArray& a = arrays[name];
            if (open == std::string::npos) {
                r.value = {a.type, "", a.dimsText()};
                return r;
            }
            const long at = a.find(e.substr(open + 1, e.size() - open - 2));
            if (at < 0)
                return kvodbg::inspectFailure<kvodbg::InspectValue>(
                    kvodbg::InspectOutcome::HostError, "index out of range");
            r.value = {a.type, a.values[static_cast<size_t>(at)]};
            return r;
        }
        if (refusals.count(e))
            r = kvodbg::inspectFailure<kvodbg::InspectValue>(kvodbg::InspectOutcome::HostError,
                                                             refusals[e]);
        else if (values.count(e))
            r.value = values[e];
        else if (vars.count(e))
            r.value = {"int", std::to_string(vars[e])};
        else if (typed.count(e))
            r.value = typed[e];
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
        const size_t open = name.find('(');
        if (r.ok() && open != std::string::npos && arrays.count(name.substr(0, open))) {
            ScriptedArray& a = arrays[name.substr(0, open)];
            const long at = a.find(name.substr(open + 1, name.size() - open - 2));
            if (at < 0)
                return kvodbg::inspectFailure<kvodbg::InspectValue>(
                    kvodbg::InspectOutcome::HostError, "index out of range");
            a.values[static_cast<size_t>(at)] = r.value.value;
            return r;
        }
        if (r.ok()) vars[name] = atoi(r.value.value.c_str());
        return r;
    }
    kvodbg::InspectResult<std::vector<kvodbg::ArrayElement>>
    elements(const std::string& e, uint32_t start, uint32_t count) override {
        asked.push_back("elements " + e + " " + std::to_string(start) + " " +
                        std::to_string(count));
        kvodbg::InspectResult<std::vector<kvodbg::ArrayElement>> r;
        r.outcome = kvodbg::InspectOutcome::Ok;
        if (beyondVersion("elements", r)) return r;
        if (!arrays.count(e))
            return kvodbg::inspectFailure<std::vector<kvodbg::ArrayElement>>(
                kvodbg::InspectOutcome::HostError, "'" + e + "' is not an array");
        const ScriptedArray& a = arrays[e];
        for (size_t i = start; i < a.values.size() && i < size_t(start) + count; ++i)
            r.value.push_back({a.indexText(i), a.type, a.values[i]});
        return r;
    }
    kvodbg::InspectResult<kvodbg::StopReason> stopReason() override {
        asked.push_back("stop reason");
        kvodbg::InspectResult<kvodbg::StopReason> r;
        r.outcome = kvodbg::InspectOutcome::Ok;
        if (beyondVersion("stop reason", r)) return r;
        r.value = reason;
        return r;
    }
    kvodbg::InspectResult<bool> check(const std::string& e) override {
        asked.push_back("check " + e);
        kvodbg::InspectResult<bool> r;
        r.outcome = kvodbg::InspectOutcome::Ok;
        if (beyondVersion("check", r)) return r;
        if (refusals.count(e))
            return kvodbg::inspectFailure<bool>(kvodbg::InspectOutcome::HostError, refusals[e]);
        r.value = true;
        return r;
    }
    void terminate() override { ended = true; }
    void close() override { closed = true; }
};

} // namespace kvotest
