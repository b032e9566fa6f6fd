// The debug adapter with a host of version 2, which decides the adapter's actions at each line
// (over the scripted backend): breakpoints with a condition, a hit condition or a log message
// handed to the host and not to the channel's slots, the hidden stop at the first line where
// the host's version shows (and what a host of version 1 gets there instead), the host's
// stop reason naming its breakpoints, a logpoint's line in order among the host's output, the
// block rewritten while the script runs, script errors as exception stops with the values
// there, a native exception whose line the host holds, and watches. Timelines where the order
// is what matters.
#include <gtest/gtest.h>

#include "kvodbg/dap/requests.h"
#include "support/dap_session.h"

using nlohmann::json;
using namespace kvodbg;
using kvotest::errorId;
using kvotest::event;
using kvotest::response;
using kvotest::Session;

namespace {

class Actions : public ::testing::Test, public Session {
  protected:
    // The console and stdout lines from mark on: "console: text".
    std::vector<std::string> outputsFrom(size_t mark) const {
        std::vector<std::string> out;
        for (size_t i = mark; i < sent.size(); ++i)
            if (sent[i]["type"] == "event" && sent[i]["event"] == "output")
                out.push_back(sent[i]["body"]["category"].get<std::string>() + ": " +
                              sent[i]["body"]["output"].get<std::string>());
        return out;
    }
    // Launched with a conditional breakpoint on util.as:2 (both copies) and a plain one on
    // main.as:2, run, and past the first line: the id of the conditional one.
    int runWithCondition(const char* condition = "x > 1") {
        launch();
        breakpoints("/s/main.as", json::array({{{"line", 2}}}));
        const int id = breakpoints(
            "/s/util.as",
            json::array({{{"line", 2}, {"condition", condition}}}))["body"]["breakpoints"][0]["id"];
        run();
        pauseAt(0, 0);
        return id;
    }
    size_t asked(const std::string& question) const {
        size_t n = 0;
        for (const std::string& q : backend.asked)
            n += q == question;
        return n;
    }
};

const std::string kMarker = KVO_ACTIONS_LOG_MARKER;

// ---- Breakpoints the host decides ------------------------------------------------------------

TEST_F(Actions, ConditionsHitConditionsAndLogpointsGoToTheHostPlainBreakpointsToTheSlots) {
    launch();
    const json plain = breakpoints("/s/main.as", json::array({{{"line", 2}}}));
    const json set = breakpoints(
        "/s/util.as", json::array({{{"line", 2}, {"condition", "x > 1"}, {"hitCondition", "%2"}},
                                   {{"line", 3}, {"logMessage", "x={x}"}}}));
    for (const json& b : set["body"]["breakpoints"])
        EXPECT_EQ(b["verified"], true) << b.dump();
    EXPECT_EQ(backend.slots.size(), 1u) << "only the plain breakpoint takes a slot";
    ASSERT_EQ(backend.actions.size(), 4u) << "one action for each copy of util.as";
    const kvotools::Action& a = backend.actions[0];
    EXPECT_EQ(a.id, set["body"]["breakpoints"][0]["id"].get<uint32_t>());
    EXPECT_EQ(a.kind, KVO_ACTION_BREAKPOINT);
    EXPECT_EQ(a.file, 1);
    EXPECT_EQ(a.line, 1);
    EXPECT_EQ(a.condition, "x > 1");
    EXPECT_EQ(a.hitCondition, "%2");
    EXPECT_EQ(backend.actions[1].file, 2);
    EXPECT_EQ(backend.actions[2].logMessage, "x={x}");
    EXPECT_EQ(backend.actionFlags, KVO_ACTIONS_LOG_TO_OUTPUT | KVO_ACTIONS_SCRIPT_ERRORS);

    // Held at the first line to look at the host; it decides them, so it goes on, unseen.
    run();
    EXPECT_TRUE(backend.stopOnEntry) << "the adapter's own hold";
    const size_t mark = sent.size();
    pauseAt(0, 0);
    expectTimeline(mark, {});
    EXPECT_EQ(backend.resumes, std::vector<std::string>{"continue"});
    EXPECT_EQ(adapter.state(), AdapterState::Running);

    // Its stop names the breakpoint it decided; the plain one at the same line is hit too.
    const int conditional = set["body"]["breakpoints"][0]["id"];
    backend.reason = {"breakpoint", {conditional}, "", {}};
    pauseAt(1, 1);
    EXPECT_EQ(lastStop()["reason"], "breakpoint");
    EXPECT_EQ(lastStop()["hitBreakpointIds"], json::array({conditional}));
    request("continue", {{"threadId", 1}});
    backend.reason = {"breakpoint", {conditional}, "", {}};
    backend.slots.begin()->second = {1, 1}; // as if the plain one stood there too
    pauseAt(0, 1);
    EXPECT_EQ(lastStop()["hitBreakpointIds"],
              json::array({plain["body"]["breakpoints"][0]["id"], conditional}));
    EXPECT_EQ(asked("evaluate x > 1"), 0u) << "the adapter evaluates nothing";
    EXPECT_EQ(asked("stop reason"), 3u) << "once a stop";
}

TEST_F(Actions, WithoutActionsTheScriptIsNotHeldAtItsFirstLine) {
    launch();
    breakpoints("/s/main.as", json::array({{{"line", 2}}}));
    run();
    EXPECT_FALSE(backend.stopOnEntry);
    pauseAt(0, 1);
    EXPECT_EQ(lastStop()["reason"], "breakpoint");
}

// A condition that fails to evaluate stops once, with the host's reason.
TEST_F(Actions, AConditionTheHostCannotEvaluateStopsWithWhy) {
    const int id = runWithCondition("x +");
    backend.reason = {"condition", {id}, "expression expected", {}};
    const size_t mark = sent.size();
    pauseAt(1, 1);
    expectTimeline(mark, {event("output"), event("stopped")});
    const std::string text =
        "the breakpoint's condition 'x +' cannot be evaluated: expression expected";
    EXPECT_EQ(sent[mark]["body"]["output"], text + "\n");
    EXPECT_EQ(lastStop()["reason"], "breakpoint");
    EXPECT_EQ(lastStop()["hitBreakpointIds"], json::array({id}));
    EXPECT_EQ(lastStop()["text"], text);
}

// The host formats a logpoint's message on a line of its output: the adapter's own console
// line, in its place between the host's lines, the marker never shown, and no pause.
TEST_F(Actions, ALogpointsLineComesInOrderWithTheHostsOutputWithoutAStop) {
    runWithCondition();
    backend.output =
        "before\n" + kMarker + "x=3 {y: unknown 'y'}\n" + "after\n" + kMarker + "last\n";
    const size_t mark = sent.size();
    adapter.tick();
    EXPECT_EQ(outputsFrom(mark),
              (std::vector<std::string>{"stdout: before\n", "console: x=3 {y: unknown 'y'}\n",
                                        "stdout: after\n", "console: last\n"}));
    EXPECT_TRUE(events("stopped").empty());
    EXPECT_EQ(backend.resumes.size(), 1u) << "only the first line's";
}

TEST(HostOutputSplit, MarkedLinesAtTheStartOfALineOnly) {
    struct Case {
        std::vector<std::string> chunks; // as they come, a take after each
        bool whole;
        std::vector<std::string> pieces; // "log: ..." or "text: ..."
    } cases[] = {
        {{"a\n" + kMarker + "m\nb"}, false, {"text: a\n", "log: m", "text: b"}},
        {{"a\n" + kMarker + "m\nb"}, true, {"text: a\n", "log: m"}},
        {{"x " + kMarker + "not a log\n"}, true, {"text: x " + kMarker + "not a log\n"}},
        // A line cut in the middle waits while the host runs: the marker is never split.
        {{kMarker.substr(0, 5), kMarker.substr(5) + "m\n"}, true, {"log: m"}},
        {{"half", " line\n" + kMarker + "m\n"}, true, {"text: half line\n", "log: m"}},
        {{kMarker + "\n"}, true, {"log: "}},
    };
    for (const Case& c : cases) {
        HostOutputSplitter split;
        std::vector<std::string> got;
        for (const std::string& chunk : c.chunks) {
            split.add(chunk.data(), chunk.size());
            for (const HostOutputPiece& p : split.take(c.whole))
                got.push_back((p.log ? "log: " : "text: ") + p.text);
        }
        EXPECT_EQ(got, c.pieces) << c.chunks[0];
    }
}

// Changing or clearing breakpoints while the script runs rewrites the block, which the host
// reads at its next line; nothing pauses it.
TEST_F(Actions, ChangingBreakpointsWhileTheScriptRunsRewritesTheBlock) {
    runWithCondition();
    const int writes = backend.actionWrites;
    breakpoints("/s/util.as", json::array({{{"line", 3}, {"hitCondition", "5"}}}));
    EXPECT_EQ(backend.actionWrites, writes + 1);
    ASSERT_EQ(backend.actions.size(), 2u);
    EXPECT_EQ(backend.actions[0].line, 2);
    EXPECT_EQ(backend.actions[0].hitCondition, "5");
    breakpoints("/s/util.as", json::array());
    EXPECT_TRUE(backend.actions.empty());
    EXPECT_EQ(backend.pauseRequests, 0);
    EXPECT_TRUE(events("stopped").empty());
}

// A host of version 1 decides nothing: at the first line the adapter moves the actions into
// slots and decides them itself, the first line's too.
TEST_F(Actions, AHostOfVersionOneGetsTheActionsInSlotsAtTheFirstLine) {
    backend.version = 1;
    backend.vars = {{"c", 1}};
    launch();
    const int id = breakpoints(
        "/s/main.as",
        json::array({{{"line", 1}, {"condition", "c"}}}))["body"]["breakpoints"][0]["id"];
    EXPECT_TRUE(backend.slots.empty());
    run();
    const size_t mark = sent.size();
    pauseAt(0, 0);
    expectTimeline(mark, {event("capabilities"), event("stopped")});
    EXPECT_EQ(sent[mark]["body"]["capabilities"], capabilitiesWithout(Needs::Actions));
    EXPECT_EQ(backend.slots.size(), 1u);
    EXPECT_TRUE(backend.actions.empty());
    EXPECT_EQ(lastStop()["reason"], "breakpoint");
    EXPECT_EQ(lastStop()["hitBreakpointIds"], json::array({id}));
    EXPECT_EQ(asked("evaluate c"), 1u);
    EXPECT_EQ(asked("stop reason"), 0u) << "a question of version 2";
}

TEST_F(Actions, APauseMergedIntoTheFirstLinesHoldIsAPauseAndTheEntryStopStaysOne) {
    launch();
    breakpoints("/s/util.as", json::array({{{"line", 2}, {"logMessage", "x"}}}));
    run();
    request("pause", {{"threadId", 1}});
    EXPECT_EQ(backend.pauseRequests, 0) << "merged into the hold";
    pauseAt(0, 0);
    EXPECT_EQ(lastStop()["reason"], "pause");

    Session entry;
    entry.launch({{"stopOnEntry", true}});
    entry.breakpoints("/s/util.as", json::array({{{"line", 2}, {"logMessage", "x"}}}));
    entry.run();
    entry.pauseAt(0, 0);
    EXPECT_EQ(entry.lastStop()["reason"], "entry");
}

// ---- Script errors --------------------------------------------------------------------------

TEST_F(Actions, AScriptErrorIsAnExceptionStopWithItsValuesAndAContinueEndsTheScript) {
    backend.vars = {{"total", 40}};
    backend.stack = {{"*add", 0, 1}};
    runWithCondition();
    backend.reason = {"script-error", {}, "division by zero", {}};
    const size_t mark = sent.size();
    pauseAt(1, 1);
    expectTimeline(mark, {event("output"), event("stopped")});
    EXPECT_EQ(sent[mark]["body"]["output"],
              "Script error: division by zero\n  at util.as:2: x = 1\n");
    EXPECT_EQ(lastStop()["reason"], "exception");
    EXPECT_EQ(lastStop()["text"], "division by zero");
    EXPECT_EQ(adapter.state(), AdapterState::Faulted);

    const json info = request("exceptionInfo", {{"threadId", 1}})["body"];
    EXPECT_EQ(info["exceptionId"], "script error");
    EXPECT_EQ(info["description"], "division by zero (util.as:2: x = 1)");
    EXPECT_EQ(info["details"]["message"], "division by zero");
    // The stack at the failing gosub level, the values, the console.
    const json frames = request("stackTrace", {{"threadId", 1}})["body"]["stackFrames"];
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["name"], "*add");
    EXPECT_EQ(frames[1]["name"], "main");
    EXPECT_EQ(request("variables", {{"variablesReference", 1}})["body"]["variables"][0]["value"],
              "40");
    EXPECT_EQ(request("evaluate", {{"expression", "total"}, {"context", "repl"}})["body"]["result"],
              "40");

    // A step goes on as a continue would: the host ends of its error, as it would have.
    const size_t resumes = backend.resumes.size();
    ASSERT_EQ(request("next", {{"threadId", 1}})["success"], true);
    EXPECT_EQ(backend.resumes.size(), resumes + 1);
    EXPECT_EQ(backend.resumes.back(), "continue");
    EXPECT_EQ(adapter.state(), AdapterState::FaultedContinuing);
    backend.hostErrors = {"util.as(2): division by zero"};
    const size_t end = sent.size();
    hostEvent(SessionEventKind::Ended);
    expectTimeline(end, {event("output"), event("exited"), event("terminated")});
    EXPECT_EQ(sent[end]["body"]["category"], "stderr");
}

TEST_F(Actions, TheScriptErrorsFilterSetsTheHostsFlag) {
    EXPECT_EQ(request("setExceptionBreakpoints", {{"filters", json::array()}})["success"], true)
        << "before the launch too";
    launch();
    EXPECT_EQ(backend.actionFlags, static_cast<uint32_t>(KVO_ACTIONS_LOG_TO_OUTPUT))
        << "off restores the host's own end";
    const json on = request("setExceptionBreakpoints",
                            {{"filters", json::array({"scriptErrors", "native", "other"})}});
    EXPECT_EQ(backend.actionFlags, KVO_ACTIONS_LOG_TO_OUTPUT | KVO_ACTIONS_SCRIPT_ERRORS);
    std::vector<bool> verified;
    for (const json& b : on["body"]["breakpoints"])
        verified.push_back(b["verified"]);
    EXPECT_EQ(verified, (std::vector<bool>{true, true, false}));
}

// ---- Native exceptions ------------------------------------------------------------------------

// A host that holds the faulting line in its own fault handling: the line with its values;
// the plug-in's record is what exceptionInfo reads, as ever; a continue lets the host go.
TEST_F(Actions, ANativeExceptionWhoseLineTheHostHoldsShowsItsValues) {
    backend.vars = {{"divisor", 0}};
    backend.stack = {{"*add", 0, 1}};
    reach(AdapterState::Running);
    backend.reason = {"exception", {}, "integer division by zero", {}};
    hostEvent(SessionEventKind::Exception, 1, 1);
    EXPECT_EQ(lastStop()["reason"], "exception");
    EXPECT_EQ(lastStop()["text"], "Divide By Zero");
    EXPECT_EQ(request("exceptionInfo", {{"threadId", 1}})["body"]["exceptionId"], "0xC0000094");
    const json frames = request("stackTrace", {{"threadId", 1}})["body"]["stackFrames"];
    ASSERT_EQ(frames.size(), 2u) << "the host's levels";
    EXPECT_EQ(frames[0]["line"], 2);
    EXPECT_EQ(request("evaluate", {{"expression", "divisor"}})["body"]["result"], "0");
    EXPECT_EQ(errorId(request("stepIn", {{"threadId", 1}})),
              static_cast<int>(ErrorId::StepAtException));
    const size_t resumes = backend.resumes.size();
    request("continue", {{"threadId", 1}});
    EXPECT_EQ(backend.resumes.size(), resumes + 1) << "the host is let go of its fault";
    EXPECT_EQ(adapter.state(), AdapterState::FaultedContinuing);

    // One that does not hold it: the last line alone, and nothing to let go.
    Session plain;
    plain.reach(AdapterState::Running);
    plain.hostEvent(SessionEventKind::Exception, 1, 1);
    EXPECT_EQ(plain.request("stackTrace", {{"threadId", 1}})["body"]["totalFrames"], 1);
    const size_t before = plain.backend.resumes.size();
    plain.request("continue", {{"threadId", 1}});
    EXPECT_EQ(plain.backend.resumes.size(), before);
}

// ---- Watches ----------------------------------------------------------------------------------

TEST_F(Actions, AWatchIsOfferedForAVariableOrAnElementAndStopsWithBothValues) {
    backend.vars = {{"total", 0}};
    backend.arrays["a"] = {"int", {4}, {"1", "2", "3", "4"}};
    reach(AdapterState::Paused);
    const auto info = [this](const json& args) {
        return request("dataBreakpointInfo", args)["body"];
    };
    EXPECT_EQ(info({{"variablesReference", 1}, {"name", "total"}})["dataId"], "total");
    EXPECT_EQ(info({{"variablesReference", 1}, {"name", "total"}})["accessTypes"],
              json::array({"write"}));
    EXPECT_EQ(info({{"name", " Total "}})["dataId"], "Total") << "a watch expression naming it";
    EXPECT_EQ(info({{"name", "a(2)"}})["dataId"], "a(2)");
    const json refused[] = {info({{"variablesReference", 1}, {"name", "a"}}),
                            info({{"name", "total + 1"}}), info({{"name", "cnt"}}),
                            info({{"variablesReference", 77}, {"name", "x"}})};
    for (const json& r : refused) {
        EXPECT_TRUE(r["dataId"].is_null()) << r.dump();
        EXPECT_FALSE(r["description"].get<std::string>().empty());
    }
    // An element of the expanded array.
    const json globals = request("variables", {{"variablesReference", 1}})["body"]["variables"];
    const int array = globals[0]["variablesReference"];
    EXPECT_EQ(info({{"variablesReference", array}, {"name", "a(3)"}})["dataId"], "a(3)");

    const json set = request(
        "setDataBreakpoints",
        {{"breakpoints",
          json::array({{{"dataId", "total"}}, {{"dataId", "a(3)"}, {"accessType", "read"}}})}});
    const json placed = set["body"]["breakpoints"];
    EXPECT_EQ(placed[0]["verified"], true);
    EXPECT_EQ(placed[1]["verified"], false) << "only writes are watched";
    ASSERT_EQ(backend.actionIds(KVO_ACTION_WATCH), std::vector<int>{placed[0]["id"].get<int>()});
    EXPECT_EQ(backend.actions.back().expression, "total");
    EXPECT_EQ(backend.actions.back().file, -1);

    request("continue", {{"threadId", 1}});
    backend.reason = {"watch", {placed[0]["id"]}, "", {{"total", "0", "40"}}};
    pauseAt(0, 2);
    EXPECT_EQ(lastStop()["reason"], "data breakpoint");
    EXPECT_EQ(lastStop()["hitBreakpointIds"], json::array({placed[0]["id"]}));
    EXPECT_EQ(lastStop()["text"], "total changed from 0 to 40");

    request("setDataBreakpoints", {{"breakpoints", json::array()}});
    EXPECT_TRUE(backend.actionIds(KVO_ACTION_WATCH).empty());
}

TEST_F(Actions, AHostThatCannotDecideWatchesRefusesThemWithTheReason) {
    for (const bool inspects : {true, false}) {
        Session s;
        s.backend.version = 1;
        s.backend.inspects = inspects;
        s.backend.vars = {{"total", 0}};
        s.reach(AdapterState::Paused);
        const json info =
            s.request("dataBreakpointInfo", {{"variablesReference", 1}, {"name", "total"}})["body"];
        EXPECT_TRUE(info["dataId"].is_null());
        const std::string why = info["description"];
        EXPECT_NE(why.find(inspects ? "version 1" : "does not answer"), std::string::npos) << why;
        const json set = s.request("setDataBreakpoints",
                                   {{"breakpoints", json::array({{{"dataId", "total"}}})}});
        EXPECT_EQ(set["body"]["breakpoints"][0]["verified"], false);
        EXPECT_EQ(set["body"]["breakpoints"][0]["message"], why);
        EXPECT_TRUE(s.backend.actions.empty());
    }
}

} // namespace
