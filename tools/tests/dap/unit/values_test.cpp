// The debug adapter's values, over a scripted host that inspects (or does not): the Globals
// scope with the loops' counters and its paging, arrays expanded by pages and their elements
// set, reals and texts, evaluate in each context and its errors, setVariable and the next
// stop, conditions with hit conditions and logpoints decided by the adapter (a host of
// version 1), logpoints' {expressions}, the stack of gosub levels, next and stepOut on the
// host's levels, and what a host that does not inspect gives. Whole stops are checked as
// timelines where the order matters.
#include <gtest/gtest.h>

#include <algorithm>

#include "kvodbg/dap/requests.h"
#include "kvodbg/dap/json_text.h"
#include "common/log_message.h"
#include "kvodbg/values/value_text.h"
#include "support/dap_session.h"

using nlohmann::json;
using namespace kvodbg;
using kvotest::errorId;
using kvotest::event;
using kvotest::response;
using kvotest::Session;

namespace {

class Values : public ::testing::Test, public Session {
  protected:
    // Stopped at util.as:2 (x = 1) inside *add, by a pause.
    void stopInAdd() {
        backend.stack = {{"*add", 0, 1}};
        reach(AdapterState::Paused);
    }
    size_t count(const std::string& question) const {
        return static_cast<size_t>(
            std::count(backend.asked.begin(), backend.asked.end(), question));
    }
    json variables(int reference, const json& more = json::object()) {
        json args = {{"variablesReference", reference}};
        args.update(more);
        return request("variables", args);
    }
    std::vector<std::string> names(const json& list) {
        std::vector<std::string> out;
        for (const json& v : list)
            out.push_back(v["name"]);
        return out;
    }
    // The console lines sent so far that hold this text.
    size_t said(const std::string& text) const {
        size_t n = 0;
        for (const json& o : events("output"))
            if (o["body"]["output"].get<std::string>().find(text) != std::string::npos) ++n;
        return n;
    }
};

// ---- Scopes and variables -------------------------------------------------------------------

TEST_F(Values, GlobalsAreSortedPagedAndAskedOncePerStop) {
    for (int i = 0; i < 10000; ++i) {
        char name[8];
        snprintf(name, sizeof name, "v%04d", 9999 - i);
        backend.vars[name] = i;
    }
    stopInAdd();
    const json scopes = request("scopes", {{"frameId", 1}})["body"]["scopes"];
    ASSERT_EQ(scopes.size(), 1u) << "one scope, which a client opens by itself";
    EXPECT_EQ(scopes[0]["name"], "Globals");
    EXPECT_EQ(scopes[0]["namedVariables"], 10000);
    EXPECT_EQ(scopes[0]["expensive"], false);
    const int globals = scopes[0]["variablesReference"];

    struct Case {
        json start, count;
        size_t size;
        const char* first;
    } cases[] = {{nullptr, nullptr, 10000, "v0000"},
                 {0, 0, 10000, "v0000"},
                 {5000, 100, 100, "v5000"},
                 {9990, 100, 10, "v9990"},
                 {10000, 5, 0, nullptr},
                 {20000, 5, 0, nullptr},
                 {-3, 2, 2, "v0000"}};
    for (const Case& c : cases) {
        json more = json::object();
        if (!c.start.is_null()) more["start"] = c.start;
        if (!c.count.is_null()) more["count"] = c.count;
        const json list = variables(globals, more)["body"]["variables"];
        ASSERT_EQ(list.size(), c.size) << more;
        if (c.first) {
            EXPECT_EQ(list[0]["name"], c.first) << more;
        }
    }
    const json one = variables(globals, {{"start", 42}, {"count", 1}})["body"]["variables"][0];
    EXPECT_EQ(one, json({{"name", "v0042"},
                         {"value", "9957"},
                         {"type", "int"},
                         {"evaluateName", "v0042"},
                         {"variablesReference", 0}}));
    EXPECT_EQ(count("variables"), 1u) << "one question for the scopes and every page";

    // The next stop asks afresh.
    request("continue", {{"threadId", 1}});
    request("pause", {{"threadId", 1}});
    backend.vars["v0042"] = -5;
    pauseAt(1, 2);
    EXPECT_EQ(variables(globals, {{"start", 42}, {"count", 1}})["body"]["variables"][0]["value"],
              "-5");
    EXPECT_EQ(count("variables"), 2u);
}

// The Globals list is written as text: what a client parses is each name and value as it
// came, and bytes that are not UTF-8 replaced, as in every other message.
TEST(JsonText, StringsReadBackAsWrittenAndBadBytesAreReplaced) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text, reads;
    } cases[] = {
        {"v00042", "v00042"},
        {"", ""},
        {"a\"b\\c", "a\"b\\c"},
        {std::string("\x01\n\t\x1f", 4), std::string("\x01\n\t\x1f", 4)},
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
        {"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
        {"\x82\xA0sjis", fffd + fffd + "sjis"},          // Shift_JIS, not UTF-8
        {"cut \xE6\x97", "cut " + fffd},                 // a sequence cut short: one
        {"\xE6\x97\xE6\x97\xA5", fffd + "\xE6\x97\xA5"}, // and the next one whole
        {"\xC0\xAF", fffd + fffd},                       // an overlong '/'
        {"\xED\xA0\x80", fffd + fffd + fffd},            // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // past U+10FFFF
    };
    for (const Case& c : cases) {
        std::string out = "[";
        appendJsonString(out, c.text);
        out += "]";
        const json parsed = json::parse(out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << out;
        EXPECT_EQ(parsed[0].get<std::string>(), c.reads) << out;
    }
}

TEST_F(Values, AGlobalsNameOrValueOfAnyBytesStillMakesAMessage) {
    backend.vars = {{"plain", 1}};
    stopInAdd();
    backend.vars[std::string("odd\"\xFF\x01name")] = 2;
    request("continue", {{"threadId", 1}});
    request("pause", {{"threadId", 1}});
    pauseAt(1, 2);
    const json list = variables(1)["body"]["variables"];
    ASSERT_EQ(list.size(), 2u);
    // The control byte escaped, as every text of the host's; a name the language cannot
    // write is none to evaluate.
    EXPECT_EQ(list[0]["name"], "odd\"\xEF\xBF\xBD\\001name");
    EXPECT_FALSE(list[0].contains("evaluateName"));
    EXPECT_EQ(list[1], json({{"name", "plain"},
                             {"value", "1"},
                             {"type", "int"},
                             {"evaluateName", "plain"},
                             {"variablesReference", 0}}));
}

TEST_F(Values, EveryFrameShowsTheSameScopes) {
    backend.vars = {{"total", 3}};
    stopInAdd();
    const json top = request("scopes", {{"frameId", 1}})["body"];
    EXPECT_EQ(request("scopes", {{"frameId", 2}})["body"], top) << "the language has only globals";
}

// The counters come first, innermost first, value first and named short: the loop's place
// is their type.
TEST_F(Values, TheLoopsCountersOpenTheGlobalsInnermostFirst) {
    backend.loopList = {{2, 3, 0, 1}, {0, -1, 1, 1}, {7, 10, -1, -1}};
    backend.vars = {{"total", 4}};
    stopInAdd();
    const json scopes = request("scopes", {{"frameId", 1}})["body"]["scopes"];
    EXPECT_EQ(scopes[0]["namedVariables"], 4);
    const json list = variables(1)["body"]["variables"];
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"cnt", "cnt (outer)", "cnt (outer 2)", "total"}));
    std::vector<std::string> values, types;
    for (const json& v : list) {
        values.push_back(v["value"]);
        types.push_back(v["type"]);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"7", "0", "2", "4"}));
    EXPECT_EQ(types, (std::vector<std::string>{"repeat 10", "repeat at util.as:2",
                                               "repeat 3 at main.as:2", "int"}));
    EXPECT_EQ(list[0]["presentationHint"]["attributes"], json::array({"readOnly"}));
    EXPECT_EQ(list[0]["evaluateName"], "cnt") << "cnt reads the innermost loop's counter";
    EXPECT_FALSE(list[1].contains("evaluateName"));
    EXPECT_EQ(names(variables(1, {{"start", 2}, {"count", 2}})["body"]["variables"]),
              (std::vector<std::string>{"cnt (outer 2)", "total"}))
        << "paged over both";

    for (const json& row : {list[0], list[2]}) {
        const json set = request(
            "setVariable", {{"variablesReference", 1}, {"name", row["name"]}, {"value", "1"}});
        EXPECT_EQ(errorId(set), static_cast<int>(ErrorId::ReadOnly)) << row["name"];
    }
    EXPECT_EQ(count("assign cnt 1"), 0u) << "not asked of the host";
}

// An array expands into its elements, asked of the host a page at a time, each named as the
// language writes it; an element can be set, and the next line sees it.
TEST_F(Values, AnArrayExpandsByPagesAndItsElementsCanBeSet) {
    kvotest::ScriptedArray a{"int", {1000}, {}};
    for (int i = 0; i < 1000; ++i)
        a.values.push_back(std::to_string(i * 2));
    backend.arrays["a"] = a;
    backend.arrays["m"] = {"double", {2, 3}, {"0.5", "1.5", "2.5", "3.5", "4.5", "5.5"}};
    backend.typed["r"] = {"double", "0.25"};
    backend.typed["s"] = {"str", "say \"hi\""};
    stopInAdd();
    const json rows = variables(1)["body"]["variables"];
    ASSERT_EQ(names(rows), (std::vector<std::string>{"a", "m", "r", "s"}));
    EXPECT_EQ(rows[0]["value"], "int(1000)");
    EXPECT_EQ(rows[0]["indexedVariables"], 1000);
    EXPECT_EQ(rows[0]["evaluateName"], "a");
    EXPECT_EQ(rows[1]["value"], "double(2,3)");
    EXPECT_EQ(rows[2]["value"], "0.25") << "a real as the host prints it";
    EXPECT_EQ(rows[3]["value"], "\"say \\\"hi\\\"\"") << "a text quoted";
    const int array = rows[0]["variablesReference"], matrix = rows[1]["variablesReference"];
    EXPECT_GT(array, 0);
    EXPECT_NE(array, matrix);

    struct Case {
        int start, count;
        const char* asked; // of the host, or null for nothing
        std::vector<std::string> first;
        size_t size;
    } cases[] = {{100, 50, "elements a 100 50", {"a(100)", "200"}, 50},
                 {990, 100, "elements a 990 10", {"a(990)", "1980"}, 10},
                 {1000, 10, nullptr, {}, 0}};
    for (const Case& c : cases) {
        const size_t before = backend.asked.size();
        const json list = variables(
            array,
            {{"filter", "indexed"}, {"start", c.start}, {"count", c.count}})["body"]["variables"];
        ASSERT_EQ(list.size(), c.size) << c.start;
        if (c.asked) {
            EXPECT_EQ(backend.asked.back(), c.asked);
            EXPECT_EQ(list[0]["name"], c.first[0]);
            EXPECT_EQ(list[0]["value"], c.first[1]);
            EXPECT_EQ(list[0]["evaluateName"], c.first[0]) << "Add to Watch, Copy as Expression";
            EXPECT_EQ(list[0]["type"], "int");
        } else {
            EXPECT_EQ(backend.asked.size(), before);
        }
    }
    EXPECT_EQ(variables(array, {{"filter", "named"}})["body"]["variables"], json::array());
    EXPECT_EQ(
        names(variables(matrix)["body"]["variables"]),
        (std::vector<std::string>{"m(0,0)", "m(1,0)", "m(0,1)", "m(1,1)", "m(0,2)", "m(1,2)"}))
        << "the first index runs fastest";

    const json set =
        request("setVariable", {{"variablesReference", array}, {"name", "a(3)"}, {"value", "7"}});
    ASSERT_EQ(set["success"], true) << set.dump();
    EXPECT_EQ(set["body"]["value"], "7");
    EXPECT_EQ(backend.asked.back(), "assign a(3) 7");
    const json watch = request("evaluate", {{"expression", "a"}, {"context", "watch"}})["body"];
    EXPECT_EQ(watch["result"], "int(1000)");
    EXPECT_EQ(watch["indexedVariables"], 1000);
    EXPECT_EQ(watch["variablesReference"], array) << "the same array, the same reference";

    // The next line sees it.
    request("stepIn", {{"threadId", 1}});
    pauseAt(1, 2);
    EXPECT_EQ(request("evaluate", {{"expression", "a(3)"}})["body"]["result"], "7");
    const int again = variables(1)["body"]["variables"][0]["variablesReference"];
    EXPECT_EQ(variables(again, {{"start", 3}, {"count", 1}})["body"]["variables"][0]["value"], "7");
}

// A client that does not page is told no element count, and gets the first 10,000 elements
// of an array it asks for whole.
TEST(ArraysUnpaged, AClientThatDoesNotPageGetsTheFirstElements) {
    Session s;
    kvotest::ScriptedArray big{"int", {20000}, std::vector<std::string>(20000, "1")};
    s.backend.arrays["big"] = big;
    ASSERT_EQ(s.request("initialize")["success"], true);
    ASSERT_EQ(s.request("launch", {{"program", "/s/main.as"}})["success"], true);
    s.run();
    s.request("pause", {{"threadId", 1}});
    s.pauseAt(1, 1);
    const json row = s.request("variables", {{"variablesReference", 1}})["body"]["variables"][0];
    EXPECT_FALSE(row.contains("indexedVariables"));
    const json all =
        s.request("variables", {{"variablesReference", row["variablesReference"]}})["body"];
    EXPECT_EQ(all["variables"].size(), 10000u);
    EXPECT_EQ(s.backend.asked.back(), "elements big 0 10000");
}

TEST_F(Values, AHostThatCannotAnswerAtThisStopSaysWhyInTheVariablesPane) {
    stopInAdd();
    backend.failure = InspectOutcome::NoAnswer;
    const json scopes = request("scopes", {{"frameId", 1}})["body"]["scopes"];
    ASSERT_EQ(scopes.size(), 1u) << "the host inspects: it did not answer this time";
    const json r = variables(1);
    EXPECT_EQ(r["success"], false);
    EXPECT_EQ(errorId(r), static_cast<int>(ErrorId::NoValues));
    EXPECT_NE(r["message"].get<std::string>().find("did not answer"), std::string::npos);
    EXPECT_EQ(r["body"]["error"]["showUser"], false);
}

TEST_F(Values, AQuestionThatGotNoAnswerIsAskedAgainAtItsNextUse) {
    backend.vars = {{"spins", 4}};
    stopInAdd();
    backend.failure = InspectOutcome::NoAnswer;
    EXPECT_EQ(variables(1)["success"], false);
    EXPECT_EQ(request("stackTrace", {{"threadId", 1}})["body"]["totalFrames"], 1);
    backend.failure = InspectOutcome::Ok; // it answers again, at the same stop
    EXPECT_EQ(variables(1)["body"]["variables"][0]["value"], "4");
    EXPECT_EQ(request("stackTrace", {{"threadId", 1}})["body"]["totalFrames"], 2);
    variables(1);
    request("stackTrace", {{"threadId", 1}});
    EXPECT_EQ(count("variables"), 2u) << "asked again once, then kept for the stop";
    EXPECT_EQ(count("gosub stack"), 2u);
}

TEST_F(Values, AnIdThatNamesNothingOfThisStopIsAnErrorThatNamesIt) {
    stopInAdd(); // two frames: *add's and the main level's
    struct Case {
        const char* command;
        json arguments;
        const char* named;
    } cases[] = {
        {"scopes", {{"frameId", 999}}, "'frameId' 999"},
        {"scopes", {{"frameId", -1}}, "'frameId' -1"},
        {"scopes", {{"frameId", 0}}, "'frameId' 0"},
        {"scopes", {{"frameId", 3}}, "'frameId' 3"},
        {"evaluate", {{"expression", "1"}, {"frameId", 999}}, "'frameId' 999"},
        {"stackTrace", {{"threadId", 2}}, "'threadId' 2"},
        {"continue", {{"threadId", 2}}, "'threadId' 2"},
        {"next", {{"threadId", 0}}, "'threadId' 0"},
        {"variables", {{"variablesReference", 99}}, "'variablesReference' 99"},
        {"variables", {{"variablesReference", 0}}, "'variablesReference' 0"},
    };
    for (const Case& c : cases) {
        const json r = request(c.command, c.arguments);
        const std::string where = std::string(c.command) + " " + c.arguments.dump();
        ASSERT_EQ(r["success"], false) << where;
        EXPECT_EQ(errorId(r), static_cast<int>(ErrorId::BadArguments)) << where;
        EXPECT_NE(r["message"].get<std::string>().find(c.named), std::string::npos) << r.dump();
    }
    EXPECT_TRUE(backend.resumes.empty()) << "nothing went on";
    EXPECT_EQ(count("evaluate 1"), 0u);
    EXPECT_EQ(request("scopes", {{"frameId", 2}})["success"], true);
    EXPECT_EQ(request("evaluate", {{"expression", "1"}, {"frameId", 2}})["success"], true);
    EXPECT_EQ(request("evaluate", {{"expression", "1"}})["success"], true) << "the top frame";
}

TEST_F(Values, TheScopesHoldNamedEntriesOnly) {
    backend.vars = {{"a", 1}, {"b", 2}};
    backend.loopList = {{0, 2, 0, 1}};
    stopInAdd();
    const json all = variables(1)["body"]["variables"];
    EXPECT_FALSE(all.empty());
    EXPECT_EQ(variables(1, {{"filter", "indexed"}})["body"]["variables"], json::array());
    EXPECT_EQ(variables(1, {{"filter", "named"}})["body"]["variables"], all);
}

// A list longer than the client takes comes cut: what came, then an entry for the rest,
// said once a stop in the console too; a cut stack ends in a frame that stands for the rest.
TEST_F(Values, AListTheHostCutEndsInAnEntryThatSaysSoAndTheConsoleSaysItOnce) {
    backend.vars = {{"a", 1}, {"b", 2}};
    backend.loopList = {{0, 2, 0, 1}};
    backend.cut = "the host's answer was cut: 2 records came, about 5 more did not";
    stopInAdd();
    // The one scope: the counter that came and what its cut list lacks, then the variables
    // that came and what theirs lacks.
    const json scopes = request("scopes", {{"frameId", 1}})["body"]["scopes"];
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_EQ(scopes[0]["namedVariables"], 5);
    const json globals = variables(1)["body"]["variables"];
    ASSERT_EQ(globals.size(), 5u);
    EXPECT_EQ(names(globals), (std::vector<std::string>{"cnt", "...", "a", "b", "..."}));
    for (size_t cutAt : {1u, 4u}) {
        EXPECT_EQ(globals[cutAt]["value"], backend.cut);
        EXPECT_EQ(globals[cutAt]["presentationHint"]["attributes"], json::array({"readOnly"}));
    }
    EXPECT_EQ(variables(1, {{"start", 4}, {"count", 5}})["body"]["variables"],
              json::array({globals[4]}));
    EXPECT_FALSE(globals[0].contains("evaluateName")) << "the innermost loop may be a missing one";

    const json stack = request("stackTrace", {{"threadId", 1}})["body"];
    ASSERT_EQ(stack["totalFrames"], 2);
    const json rest = stack["stackFrames"][1];
    EXPECT_EQ(rest["name"], "more levels, not shown: " + backend.cut);
    EXPECT_EQ(rest["presentationHint"], "label");
    EXPECT_FALSE(rest.contains("source"));

    for (const char* list : {"variables", "open loops", "gosub levels"})
        EXPECT_EQ(said(std::string("the list of ") + list + " is not whole: " + backend.cut), 1u)
            << list;
    request("continue", {{"threadId", 1}});
    request("pause", {{"threadId", 1}});
    pauseAt(1, 2);
    variables(1);
    EXPECT_EQ(said("the list of variables is not whole"), 2u) << "and again at the next stop";
}

// A host may report any line; shown from 1, the largest is one more, not a negative one.
TEST_F(Values, TheLargestLineAHostReportsIsShownWithoutOverflow) {
    const int last = 2147483647;
    backend.stack = {{"*add", 0, last}};
    backend.loopList = {{0, last, 0, last}};
    launch();
    run();
    request("pause", {{"threadId", 1}});
    pauseAt(1, last);
    const json frames = request("stackTrace", {{"threadId", 1}})["body"]["stackFrames"];
    EXPECT_EQ(frames[0]["line"], 2147483648LL);
    EXPECT_EQ(frames[1]["line"], 2147483648LL);
    EXPECT_EQ(frames[0]["name"], "*add");
    EXPECT_EQ(variables(1)["body"]["variables"][0]["type"],
              "repeat 2147483647 at main.as:2147483648");
}

// ---- Evaluate ---------------------------------------------------------------------------------

TEST_F(Values, EvaluateAnswersEachContextAndFailsWithTheHostsMessage) {
    backend.vars = {{"spins", 12}};
    backend.values["name"] = {"str", "say \"hi\"\n"};
    backend.refusals["spins +"] = "expression expected";
    stopInAdd();
    struct Case {
        const char* expression;
        const char* context;
        bool success;
        const char* shown; // the result, or the message
        ErrorId id;
    } cases[] = {
        {"spins", "watch", true, "12", ErrorId::BadMessage},
        {"spins", "hover", true, "12", ErrorId::BadMessage},
        {"name", "repl", true, "\"say \\\"hi\\\"\\n\"", ErrorId::BadMessage},
        {"7", "clipboard", true, "7", ErrorId::BadMessage},
        {"spins +", "watch", false, "expression expected", ErrorId::ExpressionRefused},
        {"spins +", "hover", false, "expression expected", ErrorId::ExpressionRefused},
        {"spins +", "repl", false, "expression expected", ErrorId::ExpressionRefused},
    };
    for (const Case& c : cases) {
        const json r = request("evaluate", {{"expression", c.expression}, {"context", c.context}});
        const std::string where = std::string(c.expression) + " in " + c.context;
        ASSERT_EQ(r["success"], c.success) << where << ": " << r.dump();
        if (c.success) {
            EXPECT_EQ(r["body"]["result"], c.shown) << where;
            EXPECT_EQ(r["body"]["variablesReference"], 0) << where;
        } else {
            EXPECT_EQ(r["message"], c.shown) << where;
            EXPECT_EQ(errorId(r), static_cast<int>(c.id)) << where;
            EXPECT_EQ(r["body"]["error"]["showUser"], false) << where << ": no pop-up";
        }
    }
    EXPECT_EQ(request("evaluate", {{"expression", "name"}})["body"]["type"], "str");

    backend.failure = InspectOutcome::NoAnswer;
    const json silent = request("evaluate", {{"expression", "spins"}, {"context", "watch"}});
    EXPECT_EQ(errorId(silent), static_cast<int>(ErrorId::NoValues));
    EXPECT_NE(silent["message"].get<std::string>().find("did not answer"), std::string::npos);
    // A text that cannot be sent (too long, or beyond the host's code page) is refused as
    // the expression it is.
    backend.failure = InspectOutcome::BadRequest;
    const json unsent = request("evaluate", {{"expression", "spins"}, {"context", "repl"}});
    EXPECT_EQ(errorId(unsent), static_cast<int>(ErrorId::ExpressionRefused));
}

TEST_F(Values, TypesGoOnlyToAClientThatShowsThem) {
    ASSERT_EQ(request("initialize")["success"], true);
    ASSERT_EQ(request("launch", {{"program", "/s/main.as"}})["success"], true);
    backend.vars = {{"spins", 3}};
    backend.loopList = {{0, 2, 0, 1}};
    run();
    request("pause", {{"threadId", 1}});
    pauseAt(1, 1);
    const json rows = variables(1)["body"]["variables"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].contains("type")) << "the counter";
    EXPECT_FALSE(rows[1].contains("type"));
    EXPECT_FALSE(request("evaluate", {{"expression", "spins"}})["body"].contains("type"));
    EXPECT_FALSE(request("setVariable",
                         {{"variablesReference", 1}, {"name", "spins"}, {"value", "4"}})["body"]
                     .contains("type"));
}

TEST_F(Values, EvaluateWhileTheScriptRunsOrAfterItsEndAsksNothing) {
    for (AdapterState state :
         {AdapterState::Running, AdapterState::SteppingOver, AdapterState::Ended}) {
        Session s;
        s.reach(state);
        const size_t asked = s.backend.asked.size();
        const json r = s.request("evaluate", {{"expression", "spins"}, {"context", "repl"}});
        EXPECT_EQ(errorId(r), static_cast<int>(ErrorId::NotStopped)) << stateName(state);
        EXPECT_NE(r["body"]["error"]["format"].get<std::string>().find("now: the script"),
                  std::string::npos)
            << r.dump();
        EXPECT_EQ(s.backend.asked.size(), asked) << stateName(state);
    }
}

// ---- setVariable ------------------------------------------------------------------------------

TEST_F(Values, SetVariableAssignsAndTheNextStopSeesIt) {
    backend.vars = {{"spins", 1}, {"total", 0}};
    stopInAdd();
    EXPECT_EQ(variables(1)["body"]["variables"][0]["value"], "1");
    const json set =
        request("setVariable", {{"variablesReference", 1}, {"name", "spins"}, {"value", "100"}});
    ASSERT_EQ(set["success"], true) << set.dump();
    EXPECT_EQ(set["body"], json({{"value", "100"}, {"type", "int"}, {"variablesReference", 0}}));
    EXPECT_EQ(backend.asked.back(), "assign spins 100");
    // Asked again at the same stop: the value has changed.
    EXPECT_EQ(variables(1)["body"]["variables"][0]["value"], "100");
    EXPECT_EQ(count("variables"), 2u);

    // In order: the step's answer, its stop, then what the next line sees.
    const size_t mark = sent.size();
    const int step = send("stepIn", {{"threadId", 1}});
    pauseAt(1, 2);
    const int seen = send("evaluate", {{"expression", "spins"}});
    expectTimeline(mark, {response("stepIn", step), event("stopped"), response("evaluate", seen)});
    EXPECT_EQ(sent.back()["body"]["result"], "100");

    const json loop =
        request("setVariable", {{"variablesReference", 1}, {"name", "cnt"}, {"value", "2"}});
    EXPECT_EQ(errorId(loop), static_cast<int>(ErrorId::ReadOnly));
    EXPECT_NE(loop["message"].get<std::string>().find("counts its passes"), std::string::npos);
    const json nowhere =
        request("setVariable", {{"variablesReference", 7}, {"name", "spins"}, {"value", "2"}});
    EXPECT_EQ(errorId(nowhere), static_cast<int>(ErrorId::ReadOnly));
    const json missing = request("setVariable", {{"variablesReference", 1}, {"name", "spins"}});
    EXPECT_EQ(missing["message"], "setVariable: 'value' is required");
}

// ---- Conditions -------------------------------------------------------------------------------

// The condition decides at each hit; the hit condition counts only the hits at which it held.
// A host of version 1 decides nothing: the adapter does, at each pause.
TEST_F(Values, AConditionResumesAtOnceWhenFalseAndCombinesWithAHitCondition) {
    backend.version = 1;
    launch();
    const json b = breakpoints(
        "/s/util.as", json::array({{{"line", 2}, {"condition", "c"}, {"hitCondition", "2"}}}));
    ASSERT_EQ(b["body"]["breakpoints"][0]["verified"], true);
    const int id = b["body"]["breakpoints"][0]["id"];
    run();
    pauseAt(0, 0); // the first line, where the adapter looks at the host: it goes on
    EXPECT_EQ(backend.slots.size(), 2u) << "the condition takes its slots, one for each copy";
    EXPECT_TRUE(backend.actionIds(KVO_ACTION_BREAKPOINT).empty());
    EXPECT_TRUE(events("stopped").empty());
    const int holds[] = {0, 1, 0, 1, 1, 0};
    const bool stops[] = {false, false, false, true, true, false};
    for (size_t hit = 0; hit < 6; ++hit) {
        backend.vars["c"] = holds[hit];
        const size_t mark = sent.size();
        const size_t resumes = backend.resumes.size();
        pauseAt(1, 1);
        if (stops[hit]) {
            expectTimeline(mark, {event("stopped")});
            EXPECT_EQ(lastStop()["hitBreakpointIds"], json::array({id}));
            request("continue", {{"threadId", 1}});
        } else {
            expectTimeline(mark, {});
            EXPECT_EQ(backend.resumes.size(), resumes + 1) << "hit " << hit << " went on at once";
        }
    }
    EXPECT_EQ(count("evaluate c"), 6u) << "evaluated at each hit";
}

TEST_F(Values, AConditionThatCannotBeEvaluatedStopsAndSaysWhy) {
    backend.refusals["spins +"] = "expression expected";
    backend.values["word"] = {"str", "yes"};
    struct Case {
        const char* condition;
        const char* why;
    } cases[] = {{"spins +", "expression expected"},
                 {"word", "its value is the text \"yes\", not a number"}};
    for (const Case& c : cases) {
        Session s;
        s.backend.version = 1;
        s.backend.refusals = backend.refusals;
        s.backend.values = backend.values;
        s.launch();
        const json b = s.breakpoints(
            "/s/util.as",
            json::array({{{"line", 2}, {"condition", c.condition}, {"hitCondition", ">5"}}}));
        s.run();
        s.pauseAt(0, 0); // where the adapter looks at the host
        const size_t mark = s.sent.size();
        s.pauseAt(2, 1);
        s.expectTimeline(mark, {event("output"), event("stopped")});
        const std::string text = "the breakpoint's condition '" + std::string(c.condition) +
                                 "' cannot be evaluated: " + c.why;
        EXPECT_EQ(s.sent[mark]["body"]["output"], text + "\n");
        const json stop = s.lastStop();
        EXPECT_EQ(stop["reason"], "breakpoint") << "though its hit condition is not met";
        EXPECT_EQ(stop["hitBreakpointIds"], json::array({b["body"]["breakpoints"][0]["id"]}));
        EXPECT_EQ(stop["text"], text);
        EXPECT_NE(stop["description"].get<std::string>().find("condition"), std::string::npos);
    }
}

TEST_F(Values, AConditionOfBlanksOnlyIsRefusedWhenSet) {
    launch();
    const json set = breakpoints("/s/util.as", json::array({{{"line", 2}, {"condition", "   "}},
                                                            {{"line", 3}, {"condition", "\t "}},
                                                            {{"line", 1}, {"condition", ""}}}));
    const json list = set["body"]["breakpoints"];
    for (int i : {0, 1}) {
        EXPECT_EQ(list[i]["verified"], false) << i;
        EXPECT_NE(list[i].value("message", "").find("only blanks"), std::string::npos) << list[i];
    }
    EXPECT_EQ(list[2]["verified"], true) << "an empty condition is none";
    EXPECT_EQ(backend.slots.size(), 2u) << "only the last holds slots (util.as twice)";
}

// ---- Logpoints --------------------------------------------------------------------------------

TEST(LogMessage, BracesHoldExpressionsAndDoubledBracesWriteOne) {
    struct Case {
        const char* message;
        const char* rendered; // {x} is 5, {y} fails with "no", any other is unknown
    } cases[] = {
        {"plain text", "plain text"},
        {"{x}", "5"},
        {"x={x}, y={y}", "x=5, y={y: no}"},
        {"{ x }!", "5!"},
        {"{{x}} and {{{x}}}", "{x} and {5}"},
        {"a }} b {{", "a } b {"},
        {"{x", "{x"},
        {"x}", "x}"},
        {"{} and { }", "{} and { }"},
        {"{\"}\" + x}", "[\"}\" + x]"},
        {"{x}{x}", "55"},
    };
    for (const Case& c : cases) {
        const std::string got =
            renderLogMessage(parseLogMessage(c.message), [](const std::string& e) {
                if (e == "x") return LogValue{LogValue::Kind::Value, "5"};
                if (e == "y") return LogValue{LogValue::Kind::Error, "no"};
                return LogValue{LogValue::Kind::Value, "[" + e + "]"};
            });
        EXPECT_EQ(got, c.rendered) << c.message;
        // A host that shows no values: every expression's braces as they were written.
        const std::string kept = renderLogMessage(parseLogMessage(c.message),
                                                  [](const std::string&) { return LogValue{}; });
        std::string unescaped = c.message;
        for (const char* pair : {"{{", "}}"})
            for (size_t at; (at = unescaped.find(pair)) != std::string::npos;)
                unescaped.erase(at, 1);
        if (std::string(c.message).find("{{{") == std::string::npos) {
            EXPECT_EQ(kept, unescaped) << c.message;
        }
    }
}

TEST_F(Values, ALogpointPrintsItsExpressionsValuesAndErrorsInPlace) {
    backend.version = 1;
    backend.vars = {{"total", 24}};
    backend.values["name"] = {"str", "a}b"};
    backend.refusals["total / 0"] = "division by zero";
    launch();
    breakpoints(
        "/s/util.as",
        json::array(
            {{{"line", 3}, {"logMessage", "total={total} {{braces}} {total / 0} name={name}"}}}));
    run();
    pauseAt(0, 0);
    const size_t mark = sent.size();
    pauseAt(1, 2);
    expectTimeline(mark, {event("output")});
    EXPECT_EQ(sent[mark]["body"],
              json({{"category", "console"},
                    {"output", "total=24 {braces} {total / 0: division by zero} name=a}b\n"}}));
    EXPECT_EQ(backend.resumes.back(), "continue") << "a logpoint does not stop";
}

TEST(ValueText, StringsAreQuotedAndConditionsAreNumbers) {
    EXPECT_EQ(shownValue({"int", "-3"}), "-3");
    EXPECT_EQ(shownValue({"str", "a\"b\\c\td"}), "\"a\\\"b\\\\c\\td\"");
    // No control byte reaches a screen as it is; characters beyond ASCII stay whole.
    struct Shown {
        std::string text, asText, asValue;
    } shown[] = {
        {"plain", "plain", "\"plain\""},
        {"\x1b[2J", "\\033[2J", "\"\\033[2J\""},
        {std::string("a\0b\rc\x7f", 6), "a\\000b\\015c\\177", "\"a\\000b\\015c\\177\""},
        {"\x01\x1f\n\t", "\\001\\037\\n\\t", "\"\\001\\037\\n\\t\""},
        {"\xE6\x97\xA5 \x82\xA0\xFF", "\xE6\x97\xA5 \x82\xA0\xFF", "\"\xE6\x97\xA5 \x82\xA0\xFF\""},
    };
    for (const Shown& c : shown) {
        EXPECT_EQ(shownText(c.text), c.asText) << c.text;
        EXPECT_EQ(shownValue({"str", c.text}), c.asValue) << c.text;
        EXPECT_EQ(shownValue({"int", c.text}), c.asText) << c.text;
    }
    // A lead byte before a control byte is no character: the control byte is escaped.
    EXPECT_EQ(shownValue({"str", "\x95\x5C"}, kvotools::kUtf8CodePage), "\"\x95\\\\\"")
        << "in UTF-8 0x5C is a '\\'";
    EXPECT_EQ(shownValue({"str", "\x95\x1b"}, 932), "\"\x95\\033\"");
    // In the code page a kanji's second byte 0x5C is no backslash to escape; in UTF-8 a
    // backslash after "\xe3\x81\x82" is one.
    EXPECT_EQ(shownValue({"str", "\x95\x5c\x8e\xa6\\"}), "\"\x95\x5c\x8e\xa6\\\\\"");
    EXPECT_EQ(shownValue({"str", "\xe3\x81\x82\\"}, kvotools::kUtf8CodePage),
              "\"\xe3\x81\x82\\\\\"");
    struct Case {
        InspectValue value;
        bool ok, holds;
    } cases[] = {{{"int", "0"}, true, false},   {{"int", "-1"}, true, true},
                 {{"real", "0.5"}, true, true}, {{"int", ""}, false, false},
                 {{"int", "1x"}, false, false}, {{"str", "1"}, false, false}};
    for (const Case& c : cases) {
        bool holds = false;
        std::string error;
        EXPECT_EQ(conditionHolds(c.value, holds, error), c.ok) << c.value.value;
        if (c.ok) {
            EXPECT_EQ(holds, c.holds) << c.value.value;
        }
        EXPECT_EQ(error.empty(), c.ok) << c.value.value;
    }
}

// ---- The stack --------------------------------------------------------------------------------

TEST_F(Values, TheStackHasAFramePerGosubLevelAtEachCallersLine) {
    backend.stack = {{"*inner", 1, 0}, {"*middle", 2, 1}, {"*outer", 0, 1}};
    reach(AdapterState::Paused); // at util.as:2
    const json all = request("stackTrace", {{"threadId", 1}})["body"];
    EXPECT_EQ(all["totalFrames"], 4);
    std::vector<std::string> got;
    for (const json& f : all["stackFrames"])
        got.push_back(f["name"].get<std::string>() + "@" + f["source"]["name"].get<std::string>() +
                      ":" + std::to_string(f["line"].get<int>()) + "#" +
                      std::to_string(f["id"].get<int>()));
    EXPECT_EQ(got, (std::vector<std::string>{"*inner@util.as:2#1", "*middle@util.as:1#2",
                                             "*outer@util.as:2#3", "main@main.as:2#4"}))
        << "the main level as kvodbg's backtrace names it";
    struct Case {
        json startFrame, levels;
        std::vector<int> ids;
    } cases[] = {{nullptr, nullptr, {1, 2, 3, 4}},
                 {0, 1, {1}},
                 {1, 2, {2, 3}},
                 {3, 0, {4}},
                 {4, 1, {}},
                 {0, 10, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        json args = {{"threadId", 1}};
        if (!c.startFrame.is_null()) args["startFrame"] = c.startFrame;
        if (!c.levels.is_null()) args["levels"] = c.levels;
        const json body = request("stackTrace", args)["body"];
        std::vector<int> ids;
        for (const json& f : body["stackFrames"])
            ids.push_back(f["id"]);
        EXPECT_EQ(ids, c.ids) << args;
        EXPECT_EQ(body["totalFrames"], 4) << args;
    }
    EXPECT_EQ(count("gosub stack"), 1u) << "asked once for the stop";
}

TEST_F(Values, AGosubTheHostCannotPlaceIsAFrameWithoutASource) {
    backend.stack = {{"*add", -1, -1}};
    reach(AdapterState::Paused);
    const json frames = request("stackTrace", {{"threadId", 1}})["body"]["stackFrames"];
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["name"], "*add");
    EXPECT_FALSE(frames[1].contains("source"));
    EXPECT_EQ(frames[1]["line"], 0);
}

TEST_F(Values, AtTheExceptionTheStackIsTheLastLineAndTheHostIsNotAsked) {
    backend.stack = {{"*add", 0, 1}};
    reach(AdapterState::Faulted);
    const json frames = request("stackTrace", {{"threadId", 1}})["body"]["stackFrames"];
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]["name"], "mes 1");
    EXPECT_EQ(count("gosub stack"), 0u);
}

// ---- next and stepOut on the host's levels ----------------------------------------------------

// The script's text guesses wrong where a subroutine jumps (an untaken return whose else is a
// goto, a goto to a label no gosub names); the host's levels do not.
TEST_F(Values, NextAndStepOutFollowTheHostsLevelsWhereTheTextGuessesWrong) {
    launch();
    run();
    request("pause", {{"threadId", 1}});
    pauseAt(0, 1); // gosub *add, level 0
    ASSERT_EQ(request("next", {{"threadId", 1}})["success"], true);
    backend.stack = {{"*add", 0, 1}};
    pauseAt(1, 0); // *add
    pauseAt(1, 2); // return: the text sees a call return here when the step goes on to *add
    pauseAt(1, 0); // jumped back to *add (a goto), still inside
    EXPECT_EQ(events("stopped").size(), 1u) << "the text would have stopped here";
    backend.stack.clear();
    pauseAt(0, 2);
    EXPECT_EQ(lastStop()["reason"], "step");
    EXPECT_EQ(backend.resumes, (std::vector<std::string>{"step", "step", "step", "step"}));

    // Stopped at a line the text calls outside any subroutine, one level deep: stepOut runs
    // to the level above, not to the end.
    request("continue", {{"threadId", 1}});
    request("pause", {{"threadId", 1}});
    backend.stack = {{"*add", 0, 1}};
    pauseAt(0, 2);
    const size_t stops = events("stopped").size();
    ASSERT_EQ(request("stepOut", {{"threadId", 1}})["success"], true);
    EXPECT_EQ(backend.resumes.back(), "step") << "a step out, not a continue";
    pauseAt(1, 1);
    EXPECT_EQ(events("stopped").size(), stops);
    backend.stack.clear();
    pauseAt(0, 2);
    EXPECT_EQ(events("stopped").size(), stops + 1);
    EXPECT_EQ(lastStop()["reason"], "step");

    // At level 0 the host's word holds over the text: stepOut inside *add's text is a
    // continue when no level is open.
    request("continue", {{"threadId", 1}});
    request("pause", {{"threadId", 1}});
    pauseAt(1, 1);
    request("stepOut", {{"threadId", 1}});
    EXPECT_EQ(backend.resumes.back(), "continue");
}

TEST_F(Values, AStepWhoseHostStopsAnsweringGoesOnByTheText) {
    launch();
    run();
    request("pause", {{"threadId", 1}});
    pauseAt(0, 1);
    request("next", {{"threadId", 1}});
    backend.failure = InspectOutcome::NoAnswer;
    pauseAt(1, 0); // entered, by the text
    pauseAt(1, 2);
    EXPECT_EQ(events("stopped").size(), 1u);
    pauseAt(0, 2); // returned, by the text
    EXPECT_EQ(lastStop()["reason"], "step");
}

// ---- A host that faults ----------------------------------------------------------------------

// A host whose exception a handler of its own takes (Wine's dispatch does so with a fault in
// a window procedure, while it answers) goes on instead of ending after the continue; the
// channel says "exception" from then on, so the session cannot follow it: it is ended once
// the backend's bound for its end has passed, and the user is told why.
TEST_F(Values, AHostThatGoesOnAfterItsExceptionIsEndedAndTheUserToldWhy) {
    reach(AdapterState::FaultedContinuing);
    backend.exit = ExitStatus::Pending; // within the bound
    adapter.tick();
    EXPECT_EQ(adapter.state(), AdapterState::FaultedContinuing);
    EXPECT_FALSE(backend.ended);
    backend.exit = ExitStatus::Unknown; // the bound has passed, and the host is still there
    const size_t mark = sent.size();
    adapter.tick();
    expectTimeline(mark, {event("output"), event("terminated")});
    EXPECT_NE(sent[mark]["body"]["output"].get<std::string>().find(
                  "the host did not end after its exception"),
              std::string::npos)
        << sent[mark];
    EXPECT_TRUE(backend.ended) << "ended by the adapter";
    EXPECT_EQ(adapter.state(), AdapterState::Ended);
}

// ---- A host that does not inspect -------------------------------------------------------------

TEST_F(Values, AHostThatDoesNotInspectGivesPositionsAndSaysWhyOnce) {
    backend.inspects = false;
    launch();
    const json set =
        breakpoints("/s/util.as", json::array({{{"line", 2}, {"condition", "x > 1"}},
                                               {{"line", 3}, {"logMessage", "x={x} {{y}}"}},
                                               {{"line", 1}}}));
    ASSERT_EQ(set["body"]["breakpoints"][0]["verified"], true) << "the host is not known yet";
    const int conditional = set["body"]["breakpoints"][0]["id"];
    EXPECT_EQ(backend.slots.size(), 2u) << "taken to be the host's to decide until it is known";
    EXPECT_EQ(backend.actionIds(KVO_ACTION_BREAKPOINT).size(), 2u);
    run();

    // The first pause tells: why, the capabilities taken back, the condition given up; then
    // the stop.
    const size_t mark = sent.size();
    pauseAt(1, 0);
    expectTimeline(mark,
                   {event("output"), event("capabilities"), event("breakpoint"), event("stopped")});
    EXPECT_EQ(sent[mark]["body"]["output"], backend.noHostWhy + "\n");
    EXPECT_EQ(sent[mark + 1]["body"]["capabilities"], capabilitiesWithout(Needs::Values));
    const json changed = sent[mark + 2]["body"];
    EXPECT_EQ(changed["reason"], "changed");
    EXPECT_EQ(changed["breakpoint"]["id"], conditional);
    EXPECT_EQ(changed["breakpoint"]["verified"], false);
    EXPECT_EQ(changed["breakpoint"]["line"], 2);
    EXPECT_NE(changed["breakpoint"]["message"].get<std::string>().find("does not show"),
              std::string::npos);
    EXPECT_EQ(backend.slots.size(), 4u) << "the logpoint takes slots, the condition none";
    EXPECT_TRUE(backend.actions.empty()) << "the host is handed nothing to decide";

    // Positions as ever; values nowhere, and nothing more is said of why.
    const json frames = request("stackTrace", {{"threadId", 1}})["body"]["stackFrames"];
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]["name"], "*add");
    EXPECT_EQ(request("scopes", {{"frameId", 1}})["body"]["scopes"], json::array());
    EXPECT_EQ(variables(1)["body"]["variables"], json::array());
    for (const char* context : {"watch", "hover", "repl"}) {
        const json r = request("evaluate", {{"expression", "x"}, {"context", context}});
        EXPECT_EQ(errorId(r), static_cast<int>(ErrorId::CannotEvaluate)) << context;
        EXPECT_EQ(r["message"], backend.noHostWhy) << context;
    }
    EXPECT_EQ(
        errorId(request("setVariable", {{"variablesReference", 1}, {"name", "x"}, {"value", "1"}})),
        static_cast<int>(ErrorId::CannotEvaluate));
    const json later = breakpoints("/s/main.as", json::array({{{"line", 3}, {"condition", "1"}}}));
    EXPECT_EQ(later["body"]["breakpoints"][0]["verified"], false);
    EXPECT_EQ(backend.slots.size(), 4u);

    // The logpoint keeps its braces as written; the next of a gosub goes by the text.
    request("continue", {{"threadId", 1}});
    const size_t logMark = sent.size();
    pauseAt(1, 2);
    expectTimeline(logMark, {event("output")});
    EXPECT_EQ(sent[logMark]["body"]["output"], "x={x} {y}\n");
    EXPECT_EQ(said(backend.noHostWhy), 1u) << "said once";
    EXPECT_EQ(count("probe"), 1u);
    EXPECT_EQ(backend.asked, std::vector<std::string>{"probe"}) << "nothing else was asked";
    EXPECT_TRUE(events("capabilities").size() == 1u);
}

TEST_F(Values, AHostThatInspectsTakesNothingBack) {
    launch();
    const int id = breakpoints(
        "/s/util.as",
        json::array({{{"line", 2}, {"condition", "1"}}}))["body"]["breakpoints"][0]["id"];
    run();
    backend.reason = {"breakpoint", {id}, "", {}};
    pauseAt(1, 1);
    EXPECT_EQ(lastStop()["reason"], "breakpoint");
    EXPECT_TRUE(events("capabilities").empty());
    EXPECT_TRUE(events("breakpoint").empty());
    EXPECT_EQ(count("probe"), 1u);
    request("continue", {{"threadId", 1}});
    backend.reason = {"breakpoint", {id}, "", {}};
    pauseAt(1, 1);
    EXPECT_EQ(count("probe"), 1u) << "learnt once";
}

} // namespace
