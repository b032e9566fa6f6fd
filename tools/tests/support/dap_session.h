// One debug adapter over a scripted backend (scripted_backend.h), as the adapter's native
// tests drive it: requests numbered as a client numbers them, everything the adapter sent
// kept in order, and the timeline of responses (by request_seq) and events (by seq) checked
// exactly.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kvodbg/dap/adapter.h"
#include "scripted_backend.h"

namespace kvotest {

using nlohmann::json;
using namespace kvodbg;

// One message of a timeline as the test expects it: a response to the request numbered
// requestSeq, or an event by name.
struct Expected {
    std::string type; // "response" or "event"
    std::string name; // the command or the event
    int requestSeq = 0;
    bool success = true;
};

inline Expected response(const std::string& command, int requestSeq, bool success = true) {
    return {"response", command, requestSeq, success};
}
inline Expected event(const std::string& name) {
    return {"event", name, 0, true};
}

inline std::string describe(const json& m) {
    if (m["type"] == "event") return "event " + m["event"].get<std::string>();
    return "response " + m["command"].get<std::string>() + " to " +
           std::to_string(m["request_seq"].get<int>()) + (m["success"] == true ? "" : " (failed)");
}

inline std::string describe(const Expected& e) {
    if (e.type == "event") return "event " + e.name;
    return "response " + e.name + " to " + std::to_string(e.requestSeq) +
           (e.success ? "" : " (failed)");
}

// One adapter over a scripted backend, with what it sent kept in order and a client's
// request numbering.
struct Session {
    kvotest::ScriptedBackend backend;
    std::vector<json> sent;
    DapAdapter adapter{backend, [this](const std::string& body) {
                           const json j = json::parse(body, nullptr, false);
                           ASSERT_FALSE(j.is_discarded()) << body;
                           sent.push_back(j);
                       }};
    int seq = 1;

    // Sends a request; its seq.
    int send(const std::string& command, const json& arguments = json::object()) {
        json r = {{"seq", seq++}, {"type", "request"}, {"command", command}};
        if (!arguments.empty()) r["arguments"] = arguments;
        adapter.handleMessage(r.dump());
        return r["seq"];
    }
    json request(const std::string& command, const json& arguments = json::object()) {
        const size_t before = sent.size();
        const int s = send(command, arguments);
        for (size_t i = before; i < sent.size(); ++i)
            if (sent[i]["type"] == "response" && sent[i]["request_seq"] == s) return sent[i];
        ADD_FAILURE() << "no response to " << command;
        return json();
    }
    std::vector<json> events(const std::string& name) const {
        std::vector<json> found;
        for (const json& m : sent)
            if (m["type"] == "event" && m["event"] == name) found.push_back(m);
        return found;
    }
    void launch(const json& extra = json::object()) {
        json args = {{"program", "/s/main.as"}};
        args.update(extra);
        // As editors do: VS Code and nvim-dap show a value's type; VS Code pages variables.
        ASSERT_EQ(request("initialize", {{"supportsVariableType", true},
                                         {"supportsVariablePaging", true}})["success"],
                  true);
        ASSERT_EQ(request("launch", args)["success"], true);
    }
    void run() { ASSERT_EQ(request("configurationDone")["success"], true); }
    json breakpoints(const std::string& path, const json& list) {
        return request("setBreakpoints", {{"source", {{"path", path}}}, {"breakpoints", list}});
    }
    // The host pauses at file:line (from 0) and the adapter polls once.
    void pauseAt(int file, int line) {
        backend.events.push_back(SessionEvent{SessionEventKind::Stopped, file, line});
        adapter.tick();
    }
    void hostEvent(SessionEventKind kind, int file = 0, int line = 2) {
        backend.events.push_back(SessionEvent{kind, file, line});
        adapter.tick();
    }
    json lastStop() const {
        const std::vector<json> s = events("stopped");
        return s.empty() ? json() : s.back()["body"];
    }
    json frame() {
        const json r = request("stackTrace", {{"threadId", 1}});
        return r["body"]["stackFrames"][0];
    }
    // Asserts that the messages sent from index mark on are exactly these, in order, each
    // numbered by the adapter's seq one after the other.
    void expectTimeline(size_t mark, const std::vector<Expected>& expected) const {
        std::string want, got;
        for (const Expected& e : expected)
            want += describe(e) + "\n";
        for (size_t i = mark; i < sent.size(); ++i)
            got += describe(sent[i]) + "\n";
        EXPECT_EQ(got, want);
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(sent[i]["seq"], static_cast<int>(i) + 1) << describe(sent[i]);
    }
    // Brings a fresh session into a state by the requests and host events that lead there.
    void reach(AdapterState state);
};

inline void Session::reach(AdapterState state) {
    using S = AdapterState;
    switch (state) {
    case S::New:
        return;
    case S::Configuring:
        return launch();
    case S::RunningToEntry:
        launch({{"stopOnEntry", true}});
        return run();
    case S::Running:
        launch();
        return run();
    case S::SteppingIn:
    case S::SteppingOver:
    case S::SteppingOut:
        reach(S::Paused);
        backend.stack = {{"*add", 0, 1}}; // inside *add, so that stepOut is no continue
        pauseAt(1, 1);
        request(state == S::SteppingIn     ? "stepIn"
                : state == S::SteppingOver ? "next"
                                           : "stepOut",
                {{"threadId", 1}});
        return;
    case S::Pausing:
        reach(S::Running);
        request("pause", {{"threadId", 1}});
        return;
    case S::Paused:
        reach(S::Pausing);
        return pauseAt(1, 1);
    case S::Faulted:
        reach(S::Running);
        return hostEvent(SessionEventKind::Exception);
    case S::FaultedHostEnded:
        reach(S::Faulted);
        return hostEvent(SessionEventKind::HostLost);
    case S::FaultedContinuing:
        reach(S::Faulted);
        request("continue", {{"threadId", 1}});
        return;
    case S::Ending:
        backend.exit = ExitStatus::Pending;
        reach(S::Running);
        request("terminate");
        return;
    case S::Ended:
        reach(S::Running);
        request("terminate");
        return;
    case S::Disconnected:
        reach(S::Running);
        request("disconnect");
        return;
    }
}

constexpr AdapterState kAllStates[] = {
#define KVODBG_TEST_STATE(name, phase, description) AdapterState::name,
    KVODBG_ADAPTER_STATES(KVODBG_TEST_STATE)
#undef KVODBG_TEST_STATE
};

inline int errorId(const json& response) {
    return response["body"]["error"]["id"];
}

} // namespace kvotest
