// The debug adapter's platform-free part: the framing of messages in pieces of any size,
// and the protocol logic over a scripted backend (what is answered, which stops reach the
// client, how breakpoints are verified, stepping over and out of subroutines).
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "kvodbg/dap_adapter.h"
#include "kvodbg/dap_framing.h"
#include "kvodbg/hit_condition.h"
#include "kvodbg/script_lines.h"

using nlohmann::json;
using namespace kvodbg;

namespace {

// ---- Framing --------------------------------------------------------------------------------

std::vector<std::string> drain(DapFramer& f, std::vector<std::string>* errors = nullptr) {
    // The framer fills the same text for a body and for an error, and only the returned item tells
    // them apart. Errors are dropped when the caller passes no list, so a test that cares about
    // them must pass one.
    std::vector<std::string> bodies;
    std::string text;
    // Runs until None because one feed can complete several messages. None may also mean that a
    // message is still incomplete; its bytes stay in the framer for the next feed.
    for (DapFramer::Item item; (item = f.next(text)) != DapFramer::Item::None;) {
        if (item == DapFramer::Item::Message)
            bodies.push_back(text);
        else if (errors)
            errors->push_back(text);
    }
    return bodies;
}

// Feeding single bytes puts a read boundary at every place in header and body. Draining after each
// byte would show a body handed out too early as a cut or extra entry in got.
TEST(DapFraming, AMessageFedByteByByteComesOutWhole) {
    const std::string framed = frameMessage("{\"seq\":1}");
    DapFramer f;
    std::vector<std::string> got;
    for (char c : framed) {
        f.feed(&c, 1);
        for (const std::string& b : drain(f))
            got.push_back(b);
    }
    EXPECT_EQ(got, std::vector<std::string>{"{\"seq\":1}"});
}

// The second body has a character of three UTF-8 bytes, so the length must count bytes. Counting
// characters would come out 2 short and the third header would be looked for in the wrong place.
TEST(DapFraming, SeveralMessagesInOneReadAndABodySplitAcrossReads) {
    const std::string all = frameMessage("{\"a\":1}") + frameMessage("{\"b\":\"\xE3\x81\x82\"}") +
                            frameMessage("{\"c\":3}");
    DapFramer f;
    // The third body has 7 bytes, so the first read ends after 3 of them, with its header already
    // complete. The framer must hold it back and give out only the first two.
    const size_t cut = all.size() - 4; // inside the third body
    f.feed(all.data(), cut);
    EXPECT_EQ(drain(f), (std::vector<std::string>{"{\"a\":1}", "{\"b\":\"\xE3\x81\x82\"}"}));
    f.feed(all.data() + cut, all.size() - cut);
    EXPECT_EQ(drain(f), std::vector<std::string>{"{\"c\":3}"});
}

// The length is found under a lower-case name, and the header that follows it is passed over
// without an error.
TEST(DapFraming, OtherHeadersAndLetterCaseAreAccepted) {
    DapFramer f;
    const std::string in =
        "content-length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}";
    f.feed(in.data(), in.size());
    EXPECT_EQ(drain(f), std::vector<std::string>{"{}"});
}

// Every bad header must cost exactly one error and nothing of the good message behind it. "12x"
// must not pass as 12, or 12 bytes of the next frame would be swallowed as a body. The last number
// does not fit in 64 bits and has to be refused, not wrapped.
TEST(DapFraming, ABadHeaderIsReportedAndTheNextMessageStillRead) {
    const char* bad[] = {"Content-Type: x\r\n\r\n", "Content-Length: ten\r\n\r\n",
                         "Content-Length: 12x\r\n\r\n", "no colon here\r\n\r\n",
                         "Content-Length: 99999999999999999999\r\n\r\n"};
    for (const char* header : bad) {
        // A new framer for each header, so that nothing left over from one case can affect the
        // next.
        DapFramer f;
        const std::string in = std::string(header) + frameMessage("{}");
        f.feed(in.data(), in.size());
        std::vector<std::string> errors;
        EXPECT_EQ(drain(f, &errors), std::vector<std::string>{"{}"}) << header;
        EXPECT_EQ(errors.size(), 1u) << header;
    }
}

TEST(DapFraming, AHeaderThatNeverEndsIsDroppedNotKeptForEver) {
    DapFramer f;
    // Longer than the limit and without the blank line that would end a header, so waiting for
    // more input would never finish it.
    const std::string junk(DapFramer::kMaxHeader + 100, 'x');
    f.feed(junk.data(), junk.size());
    std::vector<std::string> errors;
    EXPECT_TRUE(drain(f, &errors).empty());
    EXPECT_EQ(errors.size(), 1u);
    // Any x left in the buffer would stand in front of this Content-Length and spoil its header,
    // so reading it well shows that the junk was dropped completely.
    const std::string good = frameMessage("{}");
    f.feed(good.data(), good.size());
    EXPECT_EQ(drain(f), std::vector<std::string>{"{}"});
}

// ---- Script lines ---------------------------------------------------------------------------

TEST(ScriptLines, TheNextReportedLine) {
    const std::vector<bool> r = {true, false, false, true, false};
    EXPECT_EQ(nextReportedLine(r, 0), 0);
    EXPECT_EQ(nextReportedLine(r, 1), 3);
    EXPECT_EQ(nextReportedLine(r, 4), -1);
    EXPECT_EQ(nextReportedLine(r, 9), -1);
}

// Labels and targets come out in lower case and without the asterisk, so "*Add" and "gosub *Add"
// meet as "add". Words inside a string or after a comment sign do not count, and "returned" is not
// taken for return. A return inside an if counts as well: the flag says that the line can return,
// not that it will.
TEST(ScriptLines, FlowStatementsOfALine) {
    struct Case {
        const char* line;
        const char* label;
        const char* gosub;
        bool returns;
    } cases[] = {
        {"*Add", "add", "", false},
        {"\tgosub *Add", "", "add", false},
        {"\tif a : gosub *sub_1 : mes 1", "", "sub_1", false},
        {"\tif a { return }", "", "", true},
        {"\tmes \"gosub *x return\" ; gosub *y", "", "", false},
        {"\treturned = 1 // return", "", "", false},
        {"*loop:gosub *next", "loop", "next", false},
    };
    for (const Case& c : cases) {
        const LineFlow f = lineFlow(c.line);
        EXPECT_EQ(f.label, c.label) << c.line;
        EXPECT_EQ(f.gosubTarget, c.gosub) << c.line;
        EXPECT_EQ(f.returns, c.returns) << c.line;
    }
}

// ---- Hit conditions -------------------------------------------------------------------------

TEST(HitCondition, EachFormStopsOnTheHitsItNames) {
    // A bare number means "from this hit on": "3" stops on 3, 4, 5 and 6, whereas "==2" stops on
    // hit 2 alone. "%2" takes every second hit. Blanks around the sign and the number do not
    // matter.
    struct Case {
        const char* text;
        std::vector<long> stopsOn; // among hits 1..6
    } cases[] = {
        {"", {1, 2, 3, 4, 5, 6}}, {"3", {3, 4, 5, 6}}, {"==2", {2}},       {"> 4", {5, 6}},
        {">=4", {4, 5, 6}},       {"<3", {1, 2}},      {" <= 2 ", {1, 2}}, {"%2", {2, 4, 6}},
    };
    for (const Case& c : cases) {
        HitCondition h;
        std::string error;
        ASSERT_TRUE(parseHitCondition(c.text, h, error)) << c.text;
        std::vector<long> stops;
        // Hits are counted from 1, so the first pass over a line is hit 1.
        for (long hit = 1; hit <= 6; ++hit)
            if (h.stops(hit)) stops.push_back(hit);
        EXPECT_EQ(stops, c.stopsOn) << c.text;
    }
    // A single '=', a missing number, text after the number and a negative number are refused, and
    // so is "%0", which would mean a division by zero. Each refusal must also leave a reason in
    // error.
    for (const char* bad : {"x", "=2", "%0", ">", "2 3", "-1", "== 2x"}) {
        HitCondition h;
        std::string error;
        EXPECT_FALSE(parseHitCondition(bad, h, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// ---- The adapter over a scripted backend ------------------------------------------------------

// A two-file script: main.as calls *add in util.as, which is included twice (file indexes
// 1 and 2). Lines count from 0 here; the client counts from 1.
class FakeBackend : public DapBackend {
  public:
    // The outer index is the file index, shared with reported and with the list that files()
    // returns. A file added here needs an entry in both of those, and in filesAt if it is to be
    // found by its path.
    std::vector<std::vector<std::string>> sources = {
        {"; main", "\tgosub *add", "\tmes 1", "#include \"util.as\"", "#include \"util.as\""},
        {"*add", "\tx = 1", "\treturn"},
        {"*add", "\tx = 1", "\treturn"}};
    // One flag per source line, telling whether the host reports it. The two include lines of
    // main.as do not, and as nothing follows them, a breakpoint there has no line to move to.
    std::vector<std::vector<bool>> reported = {
        {true, true, true, false, false}, {true, true, true}, {true, true, true}};
    // Tests lower it to make the slots run out.
    int capacity = 256;
    // Slot number to file and line, both from 0. This is what the tests look at to see where
    // breakpoints were really placed, as opposed to what the client was told.
    std::map<int, std::pair<int, int>> slots;
    // Stops and endings that a test has lined up; poll hands them out in order, one for each call.
    std::deque<SessionEvent> events;
    std::vector<std::string> resumes; // "step" or "continue", in order
    bool prepared = false, started = false, closed = false, stopOnEntry = false;
    bool ended = false;
    std::string output;

    // Only one program exists here. The refusal names the path, which lets a test check that the
    // backend's text reaches the client.
    bool prepare(const LaunchArguments& a, std::string& error) override {
        if (a.program != "/s/main.as") {
            error = "launch: the program '" + a.program + "' does not exist";
            return false;
        }
        prepared = true;
        return true;
    }
    // Only records that it was called. No stop is queued, not even for stopOnEntry, so a test has
    // to follow with pauseAt.
    bool start(bool entry, std::string&) override {
        started = true;
        stopOnEntry = entry;
        return true;
    }
    // The same path stands at indexes 1 and 2, as the file is included twice. Requests that go by
    // path have to deal with both copies.
    std::vector<ScriptFile> files() override {
        return {{"main.as", "/s/main.as"}, {"util.as", "/s/util.as"}, {"util.as", "/s/util.as"}};
    }
    std::vector<std::string> sourceLines(int f) override { return sources[f]; }
    std::vector<bool> reportedLines(int f) override { return reported[f]; }
    // Gives every index at which the path occurs; an empty list means that the file does not
    // belong to the script.
    std::vector<int> filesAt(const std::string& p) override {
        if (p == "/s/main.as") return {0};
        if (p == "/s/util.as") return {1, 2};
        return {};
    }
    // The lowest free number, or -1 when all are taken. It reserves nothing: until setSlot is
    // called, the same number is returned again.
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
    // Each call is recorded, which shows whether the adapter went on by itself and in which way.
    // After terminate it refuses and records nothing.
    bool resume(bool step) override {
        if (ended) return false;
        resumes.push_back(step ? "step" : "continue");
        return true;
    }
    // Agrees without queueing a stop; the test decides with pauseAt where the pause takes effect.
    bool requestPause() override { return true; }
    SessionEvent poll() override {
        // With nothing queued the caller gets a default-made event, so a tick without news is
        // harmless.
        if (events.empty()) return SessionEvent{};
        const SessionEvent e = events.front();
        events.pop_front();
        return e;
    }
    bool exceptionInfo(std::string& name, std::string& address) override {
        name = "Divide By Zero";
        address = "0x00401234";
        return true;
    }
    // The value is 3221225620 in decimal, more than a signed 32-bit number holds, hence the long
    // long.
    bool exitCode(long long& code) override {
        code = 0xC0000094LL;
        return true;
    }
    // The swap hands the text over and leaves the member empty, so a later call does not deliver
    // the same output twice. takeHostErrors works the same way, while warnings returns its notes
    // anew at each call.
    std::string takeOutput() override {
        std::string o;
        o.swap(output);
        return o;
    }
    std::vector<std::string> hostErrors, notes;
    std::vector<std::string> takeHostErrors() override {
        std::vector<std::string> e;
        e.swap(hostErrors);
        return e;
    }
    std::vector<std::string> warnings() override { return notes; }
    void terminate() override { ended = true; }
    void close() override { closed = true; }
};

// The adapter is declared after backend and sent because it refers to both: members are built in
// this order and destroyed in reverse, so both outlive it. Tests drive it through request and
// pauseAt and read the results from sent and from the backend's records.
class Adapter : public ::testing::Test {
  protected:
    FakeBackend backend;
    std::vector<json> sent;
    DapAdapter adapter{backend, [this](const std::string& body) {
                           // The false turns exceptions off: a body that is no JSON becomes a
                           // discarded value, which the next line reports with the text itself.
                           // That ASSERT leaves only this callback, not the test.
                           const json j = json::parse(body, nullptr, false);
                           ASSERT_FALSE(j.is_discarded()) << body;
                           sent.push_back(j);
                       }};
    int seq = 1;

    // Sends one request and returns its response. Events sent along with it are skipped here but
    // stay in sent, where events() finds them.
    json request(const std::string& command, const json& arguments = json::object()) {
        json r = {{"seq", seq++}, {"type", "request"}, {"command", command}};
        // Empty arguments are left out altogether, so a plain request also tests that the adapter
        // copes without the field.
        if (!arguments.empty()) r["arguments"] = arguments;
        // Marks where the new messages begin, so that an older response is not taken for this one.
        // It is an index because sent grows during the call, which could invalidate an iterator.
        const size_t before = sent.size();
        adapter.handleMessage(r.dump());
        for (size_t i = before; i < sent.size(); ++i)
            if (sent[i]["type"] == "response") return sent[i];
        // ASSERT macros return without a value and cannot be used in a function that returns json,
        // hence a plain failure and a null result.
        ADD_FAILURE() << "no response to " << command;
        return json();
    }
    // Searches everything since the start of the test or the last sent.clear(), so the counts that
    // tests compare depend on where they clear.
    std::vector<json> events(const std::string& name) const {
        std::vector<json> found;
        for (const json& m : sent)
            if (m["type"] == "event" && m["event"] == name) found.push_back(m);
        return found;
    }
    // Goes as far as the launch and does not start the script, which leaves room to set
    // breakpoints before run(). Entries in extra replace those of the same name. A failed ASSERT
    // ends this helper only; the test itself goes on.
    void launch(const json& extra = json::object()) {
        json args = {{"program", "/s/main.as"}};
        args.update(extra);
        ASSERT_EQ(request("initialize")["success"], true);
        ASSERT_EQ(request("launch", args)["success"], true);
    }
    void run() { ASSERT_EQ(request("configurationDone")["success"], true); }
    // Sends the whole list for one source. Calling it again for the same path replaces the earlier
    // breakpoints.
    json breakpoints(const std::string& path, const json& list) {
        return request("setBreakpoints", {{"source", {{"path", path}}}, {"breakpoints", list}});
    }
    // The host pauses at file:line (from 0) and the adapter polls once.
    void pauseAt(int file, int line) {
        backend.events.push_back(SessionEvent{SessionEventKind::Stopped, file, line});
        adapter.tick();
    }
    json lastStop() const {
        // Without any stop the result is null, so a comparison fails in the ordinary way and
        // nothing is read from an empty list.
        const std::vector<json> s = events("stopped");
        return s.empty() ? json() : s.back()["body"];
    }
    json frame() {
        const json r = request("stackTrace", {{"threadId", 1}});
        return r["body"]["stackFrames"][0];
    }
};

TEST_F(Adapter, MessagesThatAreNoRequestsAreAnsweredWithErrors) {
    // Broken JSON, an array, a message of another type and a request without a command. Each must
    // get exactly one failed response with a reason.
    for (const char* body : {"{not json", "[1,2]", "{\"type\":\"event\",\"seq\":3}",
                             "{\"type\":\"request\",\"seq\":4}"}) {
        sent.clear();
        adapter.handleMessage(body);
        ASSERT_EQ(sent.size(), 1u) << body;
        EXPECT_EQ(sent[0]["type"], "response");
        EXPECT_EQ(sent[0]["success"], false) << body;
        EXPECT_FALSE(sent[0]["message"].get<std::string>().empty());
    }
    sent.clear();
    // Framing errors come in by this second entry, as there is no body to parse, and they too are
    // answered with a failed response.
    adapter.handleBadFrame("a header without Content-Length");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["success"], false);
}

TEST_F(Adapter, InitializeAnnouncesWhatTheAdapterCanDo) {
    const json caps = request("initialize")["body"];
    for (const char* yes :
         {"supportsConfigurationDoneRequest", "supportsHitConditionalBreakpoints",
          "supportsLogPoints", "supportsExceptionInfoRequest", "supportsTerminateRequest",
          "supportsLoadedSourcesRequest", "supportsBreakpointLocationsRequest"})
        EXPECT_EQ(caps[yes], true) << yes;
    // Matches the breakpoint test below, where a breakpoint with a condition is refused.
    EXPECT_EQ(caps["supportsConditionalBreakpoints"], false);
}

TEST_F(Adapter, BadLaunchArgumentsAreRefusedBeforeAnythingIsPrepared) {
    request("initialize");
    // A missing, wrongly typed or empty program, then a good program beside another argument of
    // the wrong type. The last two show that all arguments are checked before the backend is asked
    // to prepare.
    const json cases[] = {json::object(),
                          {{"program", 5}},
                          {{"program", ""}},
                          {{"program", "/s/main.as"}, {"stopOnEntry", "yes"}},
                          {{"program", "/s/main.as"}, {"host", true}}};
    for (const json& args : cases) {
        const json r = request("launch", args);
        EXPECT_EQ(r["success"], false) << args;
        EXPECT_FALSE(backend.prepared) << args;
    }
    // These arguments are well formed, so here it is the backend that refuses, and its message has
    // to reach the client with the path in it.
    const json missing = request("launch", {{"program", "/s/none.as"}});
    EXPECT_EQ(missing["success"], false);
    EXPECT_NE(missing["message"].get<std::string>().find("/s/none.as"), std::string::npos);
    // The initialized event invites the client to send its breakpoints, so it must not follow a
    // launch that failed.
    EXPECT_TRUE(events("initialized").empty());
}

TEST_F(Adapter, RequestsInTheWrongStateAreRefused) {
    for (const char* command : {"next", "continue", "stackTrace", "configurationDone", "pause"})
        EXPECT_EQ(request(command, {{"threadId", 1}})["success"], false) << command;
    launch();
    // A second launch in the same session is refused even though its arguments are good.
    EXPECT_EQ(request("launch", {{"program", "/s/main.as"}})["success"], false);
    run();
    // Running: nothing to step or show.
    for (const char* command : {"next", "stepIn", "stepOut", "continue", "stackTrace",
                                "exceptionInfo", "configurationDone"})
        EXPECT_EQ(request(command, {{"threadId", 1}})["success"], false) << command;
    EXPECT_EQ(request("evaluate", {{"expression", "x"}})["success"], false);
    // An unknown command must still be answered; request() would report a missing response as a
    // failure of its own.
    EXPECT_EQ(request("frobnicate")["success"], false);
}

TEST_F(Adapter, LaunchAnswersThenSaysInitializedAndTheScriptStartsOnConfigurationDone) {
    // Set before the launch, since the launch is what passes the notes on.
    backend.notes = {"util.as: line 7 is cut"};
    launch({{"stopOnEntry", true}});
    // Guards the indexes counted back from the end. The order checked is the response, then the
    // note as output, then initialized.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[sent.size() - 3]["command"], "launch");
    EXPECT_EQ(sent[sent.size() - 2]["body"]["output"], "util.as: line 7 is cut\n");
    EXPECT_EQ(sent.back()["event"], "initialized");
    // The launch alone must not start the script, or it could run past lines whose breakpoints the
    // client has yet to send.
    EXPECT_FALSE(backend.started);
    run();
    EXPECT_TRUE(backend.started);
    EXPECT_TRUE(backend.stopOnEntry);
    pauseAt(0, 0);
    EXPECT_EQ(lastStop()["reason"], "entry");
    EXPECT_EQ(lastStop()["threadId"], 1);
    EXPECT_EQ(lastStop()["allThreadsStopped"], true);
    const json f = frame();
    EXPECT_EQ(f["line"], 1);
    EXPECT_EQ(f["column"], 1);
    EXPECT_EQ(f["name"], "; main");
    EXPECT_EQ(f["source"]["path"], "/s/main.as");
    EXPECT_EQ(request("scopes", {{"frameId", 1}})["body"]["scopes"], json::array());
}

TEST_F(Adapter, BreakpointsAreVerifiedMovedOrRefusedWithAReason) {
    backend.reported[0][1] = false; // as if line 2 were a directive
    launch();
    const json answer =
        breakpoints("/s/main.as", json::array({{{"line", 2}},
                                               {{"line", 4}},
                                               {{"line", 9}},
                                               {{"line", 1}, {"condition", "a"}},
                                               {{"line", 1}, {"hitCondition", "x"}}}));
    const json& b = answer["body"]["breakpoints"];
    ASSERT_EQ(b.size(), 5u);
    // A line that does not report moves to the next one that does.
    EXPECT_EQ(b[0]["verified"], true);
    EXPECT_EQ(b[0]["line"], 3);
    // An include line with nothing after it that reports, a line past the end, a condition,
    // a hit condition of no known form: unverified, each with its reason.
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(b[i]["verified"], false) << i;
        EXPECT_FALSE(b[i]["message"].get<std::string>().empty()) << i;
    }
    std::set<int> ids;
    for (const json& one : b)
        ids.insert(one["id"].get<int>());
    EXPECT_EQ(ids.size(), 5u) << "ids are unique";
    EXPECT_EQ(backend.slots.size(), 1u);
    EXPECT_EQ(backend.slots.begin()->second, std::make_pair(0, 2));

    const json again = breakpoints("/s/main.as", json::array({{{"line", 1}}}));
    EXPECT_EQ(again["body"]["breakpoints"][0]["line"], 1);
    EXPECT_EQ(backend.slots.size(), 1u) << "the request replaced the source's breakpoints";
    EXPECT_EQ(backend.slots.begin()->second, std::make_pair(0, 0));

    // A path outside the script still gets one entry per breakpoint asked for, unverified and with
    // the reason.
    const json other = breakpoints("/s/other.as", json::array({{{"line", 1}}}));
    EXPECT_EQ(other["body"]["breakpoints"][0]["verified"], false);
    EXPECT_NE(other["body"]["breakpoints"][0]["message"].get<std::string>().find("not part"),
              std::string::npos);
}

TEST_F(Adapter, AFileIncludedTwiceTakesASlotForEachCopyAndSlotsRunOut) {
    launch();
    backend.capacity = 3;
    const json b = breakpoints("/s/util.as", json::array({{{"line", 2}}, {{"line", 3}}}));
    EXPECT_EQ(b["body"]["breakpoints"][0]["verified"], true);
    EXPECT_EQ(b["body"]["breakpoints"][1]["verified"], false) << "one slot left for two copies";
    EXPECT_EQ(backend.slots.size(), 2u) << "a half-placed breakpoint gives its slot back";
    const json locations = request(
        "breakpointLocations", {{"source", {{"path", "/s/main.as"}}}, {"line", 1}, {"endLine", 5}});
    EXPECT_EQ(locations["body"]["breakpoints"],
              json::array({{{"line", 1}}, {{"line", 2}}, {{"line", 3}}}));
}

TEST_F(Adapter, HitConditionsAndLogpointsDecideWhichHitsStop) {
    launch();
    const json b =
        breakpoints("/s/util.as", json::array({{{"line", 2}, {"hitCondition", "3"}},
                                               {{"line", 3}, {"logMessage", "passing"}}}));
    const int id = b["body"]["breakpoints"][0]["id"];
    run();
    // Two passes of two pauses each make the four continues expected below. Hits are added up over
    // both copies: one in file 1, one in file 2, and the pause after the loop is hit 3, which
    // meets the condition.
    for (int pass = 1; pass <= 2; ++pass) {
        pauseAt(pass, 1); // either copy counts
        pauseAt(pass, 2);
    }
    pauseAt(1, 1);
    // Hits 1 and 2 of line 2 and every logpoint hit went on at once; hit 3 stopped.
    EXPECT_EQ(backend.resumes,
              (std::vector<std::string>{"continue", "continue", "continue", "continue"}));
    const std::vector<json> stops = events("stopped");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0]["body"]["reason"], "breakpoint");
    EXPECT_EQ(stops[0]["body"]["hitBreakpointIds"], json::array({id}));
    const std::vector<json> out = events("output");
    // One line of output for each pass over the logpoint, which itself never stops the script.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["body"]["category"], "console");
    EXPECT_EQ(out[0]["body"]["output"], "passing\n");
}

TEST_F(Adapter, NextRunsASubroutineThroughAndStepOutLeavesIt) {
    launch();
    run();
    // Brings the script to a stop at the gosub line, so that next has a place to start from.
    request("pause", {{"threadId", 1}});
    pauseAt(0, 1); // gosub *add
    ASSERT_EQ(request("next", {{"threadId", 1}})["success"], true);
    pauseAt(1, 0); // *add: inside, go on
    pauseAt(1, 1);
    pauseAt(1, 2); // return
    // The one stop counted is that of the pause; the three reports from inside *add were passed
    // over.
    EXPECT_TRUE(events("stopped").size() == 1u) << "no stop inside the subroutine";
    pauseAt(0, 2); // back after the gosub
    EXPECT_EQ(lastStop()["reason"], "step");
    EXPECT_EQ(frame()["line"], 3);

    // Stopped inside the subroutine (by a pause), stepOut comes back to the line after
    // the call.
    sent.clear();
    request("continue", {{"threadId", 1}});
    request("pause", {{"threadId", 1}});
    // The pause lands inside *add with no report of the gosub line just before it, so stepOut
    // cannot depend on having seen this call being made.
    pauseAt(1, 1);
    ASSERT_EQ(request("stepOut", {{"threadId", 1}})["success"], true);
    pauseAt(1, 2);
    EXPECT_TRUE(events("stopped").size() == 1u);
    pauseAt(0, 2);
    EXPECT_EQ(lastStop()["reason"], "step");
    // On the way out the adapter goes on by steps, not by a continue, which could run past the
    // line after the call.
    EXPECT_EQ(backend.resumes.back(), "step");

    // A breakpoint on the way of a next stops there.
    breakpoints("/s/util.as", json::array({{{"line", 2}}}));
    request("continue", {{"threadId", 1}});
    pauseAt(0, 1);
    request("next", {{"threadId", 1}});
    pauseAt(1, 0);
    pauseAt(1, 1);
    EXPECT_EQ(lastStop()["reason"], "breakpoint");
}

TEST_F(Adapter, AnExceptionStopsAndTheEndComesAfterTheContinue) {
    launch();
    run();
    // Output and exception are both waiting when the tick comes, and the output has to be sent
    // first.
    backend.output = "dividing by 0\n";
    backend.events.push_back(SessionEvent{SessionEventKind::Exception, 0, 2});
    adapter.tick();
    const json stop = lastStop();
    EXPECT_EQ(stop["reason"], "exception");
    EXPECT_EQ(stop["text"], "Divide By Zero");
    ASSERT_FALSE(events("output").empty()) << "the host's output comes before the stop";
    const json info = request("exceptionInfo", {{"threadId", 1}})["body"];
    // The fake hands this number out only through exitCode; exceptionInfo supplies just the name
    // and the address.
    EXPECT_EQ(info["exceptionId"], "0xC0000094");
    EXPECT_EQ(info["breakMode"], "unhandled");
    EXPECT_NE(info["description"].get<std::string>().find("0x00401234"), std::string::npos);
    EXPECT_EQ(frame()["line"], 3);
    // After an exception the script cannot be stepped any further; only the continue below is
    // accepted.
    EXPECT_EQ(request("next", {{"threadId", 1}})["success"], false);

    // The host is gone while the client still looks at the exception. The end is held back so that
    // the stop stays on display until the client continues.
    backend.events.push_back(SessionEvent{SessionEventKind::HostLost, 0, 2});
    adapter.tick();
    EXPECT_TRUE(events("terminated").empty()) << "held while stopped at the exception";
    // Set after the tick, so these lines can only be fetched while the continue is handled, and
    // they must still come before the end.
    backend.hostErrors = {"main.as(3): division by zero"};
    EXPECT_EQ(request("continue", {{"threadId", 1}})["success"], true);
    ASSERT_EQ(events("terminated").size(), 1u);
    const json lastOutput = events("output").back()["body"];
    EXPECT_EQ(lastOutput["category"], "stderr") << "the host's errors come before the end";
    EXPECT_EQ(lastOutput["output"], "main.as(3): division by zero\n");
    ASSERT_EQ(events("exited").size(), 1u);
    // Here the code is sent as a number, while exceptionId above carries it as hexadecimal text.
    EXPECT_EQ(events("exited")[0]["body"]["exitCode"], 0xC0000094LL);
    // The disconnect is what closes the backend and marks the adapter as finished.
    request("disconnect");
    EXPECT_TRUE(backend.closed);
    EXPECT_TRUE(adapter.finished());
}

TEST_F(Adapter, PauseStopsWithItsReasonAndTerminateEndsTheSession) {
    launch();
    run();
    EXPECT_EQ(request("pause", {{"threadId", 1}})["success"], true);
    pauseAt(0, 2);
    EXPECT_EQ(lastStop()["reason"], "pause");
    // Ends the backend and sends a single terminated event; a continue after that is refused.
    EXPECT_EQ(request("terminate")["success"], true);
    EXPECT_TRUE(backend.ended);
    EXPECT_EQ(events("terminated").size(), 1u);
    EXPECT_EQ(request("continue", {{"threadId", 1}})["success"], false);
}

TEST_F(Adapter, LoadedSourcesNameEachFileOnce) {
    launch();
    // The backend lists three files, but the two copies of util.as share a path and appear as one
    // source.
    const json sources = request("loadedSources")["body"]["sources"];
    EXPECT_EQ(sources, json::array({{{"name", "main.as"}, {"path", "/s/main.as"}},
                                    {{"name", "util.as"}, {"path", "/s/util.as"}}}));
}

TEST_F(Adapter, LinesCountFromZeroWhenTheClientSaysSo) {
    // Sent by hand because launch() initializes without arguments, which would leave lines counted
    // from 1.
    ASSERT_EQ(request("initialize", {{"linesStartAt1", false}})["success"], true);
    ASSERT_EQ(request("launch", {{"program", "/s/main.as"}})["success"], true);
    const json b = breakpoints("/s/main.as", json::array({{{"line", 1}}}));
    EXPECT_EQ(b["body"]["breakpoints"][0]["line"], 1);
    EXPECT_EQ(backend.slots.begin()->second, std::make_pair(0, 1));
}

} // namespace
