// The debug adapter's platform-free part: the framing of messages in pieces of any size,
// and the protocol logic over a scripted backend (what is answered, which stops reach the
// client, how breakpoints are verified, stepping over and out of subroutines).
#include <gtest/gtest.h>
#include <string.h>

#include <set>

#include "kvodbg/dap/adapter.h"
#include "kvodbg/dap/framing.h"
#include "kvodbg/dap/requests.h"
#include "common/hit_condition.h"
#include "kvodbg/session/script_lines.h"
#include "support/dap_session.h"

using nlohmann::json;
using namespace kvodbg;

namespace {

// ---- Framing --------------------------------------------------------------------------------

std::vector<std::string> drain(DapFramer& f, std::vector<std::string>* errors = nullptr) {
    std::vector<std::string> bodies;
    std::string text;
    for (DapFramer::Item item; (item = f.next(text)) != DapFramer::Item::None;) {
        if (item == DapFramer::Item::Message)
            bodies.push_back(text);
        else if (errors)
            errors->push_back(text);
    }
    return bodies;
}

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

TEST(DapFraming, SeveralMessagesInOneReadAndABodySplitAcrossReads) {
    const std::string all = frameMessage("{\"a\":1}") + frameMessage("{\"b\":\"\xE3\x81\x82\"}") +
                            frameMessage("{\"c\":3}");
    DapFramer f;
    const size_t cut = all.size() - 4; // inside the third body
    f.feed(all.data(), cut);
    EXPECT_EQ(drain(f), (std::vector<std::string>{"{\"a\":1}", "{\"b\":\"\xE3\x81\x82\"}"}));
    f.feed(all.data() + cut, all.size() - cut);
    EXPECT_EQ(drain(f), std::vector<std::string>{"{\"c\":3}"});
}

// Fed whole and fed a byte at a time: the bodies that came out, and the items that were no
// message (kind and text), the same either way.
struct Framed {
    std::vector<std::string> bodies;
    std::vector<DapFramer::Item> others;
    bool refused = false;
};

Framed frameAll(const std::string& in, bool byteByByte) {
    DapFramer f;
    Framed out;
    std::string text;
    for (size_t at = 0; at < in.size();) {
        const size_t piece = byteByByte ? 1 : in.size();
        f.feed(in.data() + at, piece);
        at += piece;
        for (DapFramer::Item item; (item = f.next(text)) != DapFramer::Item::None;) {
            if (item == DapFramer::Item::Message)
                out.bodies.push_back(text);
            else
                out.others.push_back(item);
        }
    }
    out.refused = f.refused();
    return out;
}

TEST(DapFraming, HeaderBlocksOfTheProtocolAreRead) {
    // Names in any letter case, blanks around a value, Content-Type before or after the
    // length, a stray empty line between messages.
    const char* good[] = {
        "Content-Length: 2\r\n\r\n",
        "content-length:2\r\n\r\n",
        "CONTENT-LENGTH: \t 002 \r\n\r\n",
        "Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n",
        "content-type: Application/VSCode-JSONRPC;charset=UTF8\r\nContent-Length: 2\r\n\r\n",
        "Content-Type: application/vscode-jsonrpc\r\nContent-Length: 2\r\n\r\n",
        "\r\n\r\nContent-Length: 2\r\n\r\n",
    };
    for (const char* header : good) {
        for (bool byteByByte : {false, true}) {
            const Framed got =
                frameAll(std::string(header) + "{}" + frameMessage("[]"), byteByByte);
            EXPECT_EQ(got.bodies, (std::vector<std::string>{"{}", "[]"})) << header;
            EXPECT_TRUE(got.others.empty()) << header;
        }
    }
}

// A header block may hold only the protocol's two fields: anything else (what a browser's
// request to the port sends first of all) refuses the stream. Nothing of it is read, not
// even a good frame after it.
TEST(DapFraming, AnythingElseInAHeaderRefusesTheStream) {
    const std::string body = R"({"seq":1,"type":"request","command":"initialize"})";
    const std::string length = std::to_string(body.size());
    const std::string bad[] = {
        // A web page's fetch, as Chromium sends it; a path with a colon in it; a DNS-rebound
        // name; a WebSocket's opening; a form's preflight.
        "POST / HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nContent-Length: " + length +
            "\r\nContent-Type: text/plain;charset=UTF-8\r\nOrigin: null\r\n\r\n",
        "POST /a:b HTTP/1.1\r\nContent-Length: " + length + "\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: rebound.example:4711\r\n\r\n",
        "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
        "OPTIONS / HTTP/1.1\r\nOrigin: http://example.org\r\n\r\n",
        "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",
        std::string("\x16\x03\x01\x02\x00\x01", 6), // a TLS client hello
        // Other fields, before or after the length.
        "Content-Length: " + length + "\r\nHost: 127.0.0.1\r\n\r\n",
        "Content-Length: " + length + "\r\nOrigin: http://example.org\r\n\r\n",
        "Host: 127.0.0.1\r\nContent-Length: " + length + "\r\n\r\n",
        "Content-Lengthy: " + length + "\r\n\r\n",
        "Content: " + length + "\r\n\r\n",
        "X-Content-Length: " + length + "\r\n\r\n",
        // A field twice, even with the same value.
        "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n\r\n",
        "Content-Length: " + length + "\r\nContent-Length: 0\r\n\r\n",
        "Content-Type: application/vscode-jsonrpc\r\nContent-Type: application/vscode-jsonrpc"
        "\r\nContent-Length: " +
            length + "\r\n\r\n",
        // A Content-Type that is not the protocol's, or no length at all.
        "Content-Type: text/plain\r\nContent-Length: " + length + "\r\n\r\n",
        "Content-Type: application/vscode-jsonrpc; charset=latin1\r\nContent-Length: " + length +
            "\r\n\r\n",
        "Content-Type: application/vscode-jsonrpc\r\n\r\n",
        // Lines that are no field: no colon, blanks before it, a folded line.
        "Content-Length " + length + "\r\n\r\n",
        "Content-Length : " + length + "\r\n\r\n",
        " Content-Length: " + length + "\r\n\r\n",
        "Content-Length: " + length + "\r\n " + length + "\r\n\r\n",
        // Line ends other than CR LF.
        "Content-Length: " + length + "\n\n",
        "Content-Length: " + length + "\r\n\n",
        "Content-Length: " + length + "\r\r\n\r\n",
        // Lengths that are no number of bytes.
        "Content-Length: ten\r\n\r\n",
        "Content-Length: 12x\r\n\r\n",
        "Content-Length: +" + length + "\r\n\r\n",
        "Content-Length: -1\r\n\r\n",
        "Content-Length:\r\n\r\n",
        "Content-Length: 1 2\r\n\r\n",
        "Content-Length: 99999999999999999999\r\n\r\n",
        // Bytes no field has.
        std::string("Content-Length: 2\0\r\n\r\n", 22),
        "Content-Length: " + length +
            "\r\nContent-Type: application/vscode-jsonrpc\xC2\xA0\r\n\r\n",
    };
    for (const std::string& header : bad) {
        for (bool byteByByte : {false, true}) {
            const Framed got = frameAll(header + body + frameMessage(body), byteByByte);
            EXPECT_TRUE(got.bodies.empty()) << header;
            EXPECT_EQ(got.others, std::vector<DapFramer::Item>{DapFramer::Item::BadHeader})
                << header;
            EXPECT_TRUE(got.refused) << header;
        }
    }
}

// A line is refused at its first byte that no field of the protocol can have: a request
// line or a Host field is refused before the sender has finished it, and a good start waits.
TEST(DapFraming, ALineIsRefusedAtItsFirstByteThatNoFieldHas) {
    const std::pair<const char*, bool> starts[] = {
        {"P", true},
        {"GET", true},
        {"Content-Length: 2\r\nH", true},
        {"Content-Le", false},
        {"content-type: applic", false},
        {"Content-Length: 2\r\n", false},
    };
    for (const auto& [start, refused] : starts) {
        DapFramer f;
        f.feed(start, strlen(start));
        std::string text;
        EXPECT_EQ(f.next(text), refused ? DapFramer::Item::BadHeader : DapFramer::Item::None)
            << start;
        if (refused) {
            EXPECT_EQ(f.buffered(), 0u);
            f.feed("Content-Length: 2\r\n\r\n{}", 23);
            EXPECT_EQ(f.next(text), DapFramer::Item::None) << "a refused stream stays refused";
        }
    }
}

TEST(DapFraming, TheRefusalSaysWhatCame) {
    DapFramer f;
    const std::string in = "POST /kvodbg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    f.feed(in.data(), in.size());
    std::string text;
    ASSERT_EQ(f.next(text), DapFramer::Item::BadHeader);
    EXPECT_NE(text.find("'POST /kvodbg HTTP/1.1'"), std::string::npos) << text;
}

TEST(DapFraming, AHeaderThatNeverEndsIsRefusedNotKeptForEver) {
    DapFramer f;
    const std::string start = "Content-Type: application/vscode-jsonrpc";
    f.feed(start.data(), start.size());
    const std::string blanks(1000, ' ');
    std::string text;
    DapFramer::Item item = DapFramer::Item::None;
    for (int i = 0; i < 10 && item == DapFramer::Item::None; ++i) {
        f.feed(blanks.data(), blanks.size());
        item = f.next(text);
        EXPECT_LE(f.buffered(), DapFramer::kMaxHeader);
    }
    EXPECT_EQ(item, DapFramer::Item::BadHeader);
    EXPECT_NE(text.find("longer than"), std::string::npos) << text;
}

// ---- Script lines ---------------------------------------------------------------------------

TEST(ScriptLines, TheNextReportedLine) {
    const std::vector<bool> r = {true, false, false, true, false};
    EXPECT_EQ(nextReportedLine(r, 0), 0);
    EXPECT_EQ(nextReportedLine(r, 1), 3);
    EXPECT_EQ(nextReportedLine(r, 4), -1);
    EXPECT_EQ(nextReportedLine(r, 9), -1);
}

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
        // Shift_JIS: a text ending in a character whose second byte is 0x5C ends at its
        // quote; labels of two-byte characters are taken whole and fold no second byte.
        {"\tmes \"\x83\x5c\" : gosub *Sub", "", "sub", false},
        {"\tmes \"\x95\x5c\x8e\xa6\" : return", "", "", true},
        {"*\x83\x41", "\x83\x41", "", false},
        {"*\x83\x5c:gosub *\x95\x5c", "\x83\x5c", "\x95\x5c", false},
        {"*A\x83\x41", "a\x83\x41", "", false},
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
        for (long hit = 1; hit <= 6; ++hit)
            if (h.stops(hit)) stops.push_back(hit);
        EXPECT_EQ(stops, c.stopsOn) << c.text;
    }
    for (const char* bad : {"x", "=2", "%0", ">", "2 3", "-1", "== 2x"}) {
        HitCondition h;
        std::string error;
        EXPECT_FALSE(parseHitCondition(bad, h, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// ---- The adapter over a scripted backend ------------------------------------------------------

// The session and its timeline helpers: support/dap_session.h.
using kvotest::errorId;
using kvotest::event;
using kvotest::Expected;
using kvotest::kAllStates;
using kvotest::response;
using kvotest::Session;

class Adapter : public ::testing::Test, public Session {};

TEST_F(Adapter, MessagesThatAreNoRequestsAreAnsweredWithErrors) {
    initialize();
    for (const char* body : {"{not json", "[1,2]", "{\"type\":\"event\",\"seq\":3}",
                             "{\"type\":\"request\",\"seq\":4}"}) {
        sent.clear();
        adapter.handleMessage(body);
        ASSERT_EQ(sent.size(), 1u) << body;
        EXPECT_EQ(sent[0]["type"], "response");
        EXPECT_EQ(sent[0]["success"], false) << body;
        EXPECT_FALSE(sent[0]["message"].get<std::string>().empty());
        EXPECT_EQ(errorId(sent[0]), static_cast<int>(ErrorId::BadMessage)) << body;
        EXPECT_EQ(sent[0]["body"]["error"]["showUser"], false)
            << "a client's fault, not the user's";
    }
    sent.clear();
    adapter.handleBadFrame("a body of 70000000 bytes is over the limit");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["success"], false);
    EXPECT_EQ(sent[0]["request_seq"], 0);
    EXPECT_EQ(errorId(sent[0]), static_cast<int>(ErrorId::BadFrame));
    EXPECT_FALSE(adapter.finished());
}

// A session begins with initialize, as every client begins one. Anything else first (a web
// page's body that a browser sent to the port, a client of another protocol) ends the
// session at once: nothing answered, nothing launched or started, the backend let go.
TEST(AdapterSession, TheFirstMessageMustBeAnInitializeRequest) {
    const char* first[] = {
        R"({"seq":1,"type":"request","command":"launch","arguments":{"program":"/s/main.as"}})",
        R"({"seq":1,"type":"request","command":"configurationDone"})",
        R"({"seq":1,"type":"request","command":"disconnect"})",
        R"({"seq":1,"type":"request","command":"Initialize"})",
        R"({"seq":1,"command":"initialize"})",
        R"({"seq":1,"type":"event","command":"initialize"})",
        R"({"seq":1,"type":"request","command":["initialize"]})",
        R"([{"seq":1,"type":"request","command":"initialize"}])",
        "{not json",
        nullptr, // a body over the limit
    };
    for (const char* body : first) {
        Session s;
        if (body)
            s.adapter.handleMessage(body);
        else
            s.adapter.handleBadFrame("a body over the limit");
        const std::string what = body ? body : "a body over the limit";
        EXPECT_TRUE(s.sent.empty()) << what;
        EXPECT_TRUE(s.adapter.finished()) << what;
        EXPECT_NE(s.adapter.refusal().find("initialize"), std::string::npos) << what;
        EXPECT_FALSE(s.backend.prepared) << what;
        EXPECT_FALSE(s.backend.started) << what;
        EXPECT_TRUE(s.backend.closed) << what;
    }
    // An initialize whose arguments are wrong is still the first request: it is answered
    // with the error, and the session goes on.
    Session s;
    EXPECT_EQ(s.request("initialize", {{"linesStartAt1", "no"}})["success"], false);
    EXPECT_EQ(s.request("threads")["success"], true);
    EXPECT_TRUE(s.adapter.refusal().empty());
}

// Bytes the framing refused end the session the same way, whenever they come.
TEST(AdapterSession, InputThatIsNotTheProtocolEndsTheSessionUnanswered) {
    for (AdapterState state : {AdapterState::New, AdapterState::Running, AdapterState::Paused}) {
        Session s;
        s.reach(state);
        const size_t sent = s.sent.size();
        s.adapter.refuseInput("a header line of no field of the protocol: 'GET / HTTP/1.1'");
        EXPECT_EQ(s.sent.size(), sent) << stateName(state);
        EXPECT_TRUE(s.adapter.finished()) << stateName(state);
        EXPECT_TRUE(s.backend.closed) << stateName(state);
        EXPECT_NE(s.adapter.refusal().find("GET"), std::string::npos);
    }
}

// The capabilities are the request table's: each request that gives one is served. Those
// that need a host that inspects are announced (initialize comes before the host is known)
// and taken back by a capabilities event once a host that does not is met (values tests).
TEST_F(Adapter, InitializeAnnouncesWhatTheAdapterCanDo) {
    const json caps = request("initialize")["body"];
    size_t listed = 0;
    for (const RequestEntry& e : DapAdapter::requests()) {
        for (const Capability& c : e.capabilities) {
            ++listed;
            EXPECT_EQ(caps[c.name], c.value) << e.command << ": " << c.name;
        }
    }
    EXPECT_EQ(caps.size(), listed) << "nothing beside the table: " << caps.dump();
    for (const char* yes :
         {"supportsConfigurationDoneRequest", "supportsHitConditionalBreakpoints",
          "supportsLogPoints", "supportsExceptionInfoRequest", "supportsTerminateRequest",
          "supportsLoadedSourcesRequest", "supportsBreakpointLocationsRequest",
          "supportsConditionalBreakpoints", "supportsSetVariable", "supportsEvaluateForHovers",
          "supportsDataBreakpoints"})
        EXPECT_EQ(caps[yes], true) << yes;
    std::vector<std::string> filters;
    for (const json& f : caps["exceptionBreakpointFilters"])
        filters.push_back(f["filter"].get<std::string>() + (f["default"] == true ? " on" : " off"));
    EXPECT_EQ(filters, (std::vector<std::string>{"scriptErrors on", "native on"}));
    EXPECT_EQ(capabilitiesWithout(Needs::Values), json({{"supportsConditionalBreakpoints", false},
                                                        {"supportsSetVariable", false},
                                                        {"supportsEvaluateForHovers", false},
                                                        {"supportsDataBreakpoints", false}}));
    EXPECT_EQ(capabilitiesWithout(Needs::Actions), json({{"supportsDataBreakpoints", false}}))
        << "a host of version 1 has values but no watches";
    // A request whose capability is announced is one the adapter knows.
    for (const char* request : {"configurationDone", "exceptionInfo", "terminate", "loadedSources",
                                "breakpointLocations", "setVariable", "evaluate"})
        EXPECT_NE(findRequest(request), nullptr) << request;
}

TEST_F(Adapter, BadLaunchArgumentsAreRefusedBeforeAnythingIsPrepared) {
    request("initialize");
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
    const json missing = request("launch", {{"program", "/s/none.as"}});
    EXPECT_EQ(missing["success"], false);
    EXPECT_NE(missing["message"].get<std::string>().find("/s/none.as"), std::string::npos);
    EXPECT_EQ(errorId(missing), static_cast<int>(ErrorId::LaunchFailed));
    EXPECT_EQ(missing["body"]["error"]["showUser"], true) << "the user's launch configuration";
    EXPECT_TRUE(events("initialized").empty());
    EXPECT_EQ(adapter.state(), AdapterState::New);
}

// Every request of the table in every state: where the table allows it, it is not refused
// for the state; elsewhere it is answered with the table's refusal, and nothing changes.
TEST_F(Adapter, RequestsInTheWrongStateAreRefused) {
    // One set of arguments that every request can read (members a request does not know
    // are ignored).
    const json args = {{"threadId", 1},
                       {"frameId", 1},
                       {"variablesReference", 1},
                       {"expression", "x"},
                       {"line", 1},
                       {"source", {{"path", "/s/main.as"}}},
                       {"breakpoints", json::array()},
                       {"program", "/s/main.as"}};
    const std::set<int> refusals = {
        static_cast<int>(ErrorId::NotLaunched),    static_cast<int>(ErrorId::NotStopped),
        static_cast<int>(ErrorId::NotRunning),     static_cast<int>(ErrorId::AlreadyLaunched),
        static_cast<int>(ErrorId::AlreadyStarted), static_cast<int>(ErrorId::Ended),
        static_cast<int>(ErrorId::NoException)};
    for (AdapterState state : kAllStates) {
        for (const RequestEntry& entry : DapAdapter::requests()) {
            Session s;
            s.reach(state);
            ASSERT_EQ(s.adapter.state(), state) << stateName(state);
            const size_t resumes = s.backend.resumes.size();
            const int pauses = s.backend.pauseRequests;
            const json r = s.request(entry.command, args);
            const std::string where = std::string(entry.command) + " in " + stateName(state);
            if (entry.allowed.contains(state)) {
                if (r["success"] == false) {
                    EXPECT_EQ(refusals.count(errorId(r)), 0u) << where << ": " << r.dump();
                }
                continue;
            }
            ASSERT_EQ(r["success"], false) << where;
            EXPECT_EQ(errorId(r), static_cast<int>(refusalOf(entry, state))) << where;
            EXPECT_EQ(s.adapter.state(), state) << where << ": a refusal changes nothing";
            EXPECT_EQ(s.backend.resumes.size(), resumes) << where;
            EXPECT_EQ(s.backend.pauseRequests, pauses) << where;
        }
    }
}

// What the protocol probe met: each of these is answered for what it is.
TEST(AdapterStates, RefusalsSayWhatIsWrong) {
    struct Case {
        AdapterState state;
        const char* command;
        ErrorId id;
        const char* message; // found in the message
    } cases[] = {
        {AdapterState::New, "frobnicate", ErrorId::UnsupportedRequest, "unsupported request"},
        {AdapterState::Running, "frobnicate", ErrorId::UnsupportedRequest, "unsupported request"},
        {AdapterState::New, "next", ErrorId::NotLaunched, "launch first"},
        {AdapterState::Configuring, "launch", ErrorId::AlreadyLaunched, "already"},
        {AdapterState::Running, "configurationDone", ErrorId::AlreadyStarted, "already"},
        // After terminate, configurationDone is told the script has ended.
        {AdapterState::Ended, "configurationDone", ErrorId::Ended, "has ended"},
        // The race of a stackTrace just after a continue: the form clients know, quietly.
        {AdapterState::Running, "stackTrace", ErrorId::NotStopped, "notStopped"},
        {AdapterState::Ended, "stackTrace", ErrorId::NotStopped, "notStopped"},
        {AdapterState::Paused, "pause", ErrorId::NotRunning, "running"},
        {AdapterState::Paused, "exceptionInfo", ErrorId::NoException, "no exception"},
    };
    for (const Case& c : cases) {
        Session s;
        s.reach(c.state);
        const json r = s.request(c.command, {{"threadId", 1}, {"program", "/s/main.as"}});
        const std::string where = std::string(c.command) + " in " + stateName(c.state);
        ASSERT_EQ(r["success"], false) << where;
        EXPECT_EQ(errorId(r), static_cast<int>(c.id)) << where;
        EXPECT_NE(r["message"].get<std::string>().find(c.message), std::string::npos)
            << where << ": " << r["message"];
        EXPECT_EQ(r["body"]["error"]["showUser"], false) << where;
        EXPECT_FALSE(r["body"]["error"]["format"].get<std::string>().empty()) << where;
    }
}

// The user's own mistakes are shown; everything else goes back quietly.
TEST(AdapterErrors, OnlyTheUsersOwnMistakesAreShown) {
    size_t count = 0;
    const ErrorInfo* table = errorTable(count);
    std::set<int> ids;
    std::set<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(ids.insert(static_cast<int>(table[i].id)).second) << table[i].name;
        EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name;
    }
    Session s;
    s.reach(AdapterState::Faulted);
    const json step = s.request("next", {{"threadId", 1}});
    EXPECT_EQ(errorId(step), static_cast<int>(ErrorId::StepAtException));
    EXPECT_EQ(step["body"]["error"]["showUser"], true) << "the user pressed step";
    const json attach = s.request("attach");
    EXPECT_EQ(attach["body"]["error"]["showUser"], true) << "the user's configuration asks it";
    // No pop-up on every hover or watch that has no value.
    for (const char* context : {"hover", "watch", "repl"}) {
        const json refused =
            s.request("evaluate", {{"expression", "nothing"}, {"context", context}});
        EXPECT_EQ(errorId(refused), static_cast<int>(ErrorId::ExpressionRefused)) << context;
        EXPECT_EQ(refused["body"]["error"]["showUser"], false) << context;
    }
    Session plain;
    plain.backend.inspects = false;
    plain.reach(AdapterState::Paused);
    const json evaluate = plain.request("evaluate", {{"expression", "x"}, {"context", "hover"}});
    EXPECT_EQ(errorId(evaluate), static_cast<int>(ErrorId::CannotEvaluate));
    EXPECT_EQ(evaluate["body"]["error"]["showUser"], false);
}

// Each request's arguments are read by type, and an argument that cannot be used is named
// by its path; the request then changes nothing.
TEST(AdapterArguments, ErrorsNameTheArgumentsPath) {
    struct Case {
        AdapterState state;
        const char* command;
        json arguments;
        const char* error;
    } cases[] = {
        {AdapterState::New,
         "initialize",
         {{"linesStartAt1", "no"}},
         "initialize: 'linesStartAt1' must be a boolean"},
        {AdapterState::New,
         "launch",
         {{"program", "/s/main.as"}, {"stopOnEntry", 1}},
         "launch: 'stopOnEntry' must be a boolean"},
        {AdapterState::New,
         "launch",
         {{"program", json::array()}},
         "launch: 'program' must be a string"},
        {AdapterState::Configuring, "setBreakpoints", json::object(),
         "setBreakpoints: 'source' is required"},
        {AdapterState::Configuring,
         "setBreakpoints",
         {{"source", {{"path", 5}}}},
         "setBreakpoints: 'source.path' must be a string"},
        {AdapterState::Configuring,
         "setBreakpoints",
         {{"source", "main.as"}},
         "setBreakpoints: 'source' must be an object"},
        {AdapterState::Configuring,
         "setBreakpoints",
         {{"source", {{"path", "/s/main.as"}}},
          {"breakpoints", json::array({{{"line", 1}}, {{"line", "2"}}})}},
         "setBreakpoints: 'breakpoints[1].line' must be an integer of 32 bits"},
        {AdapterState::Configuring,
         "setBreakpoints",
         {{"source", {{"path", "/s/main.as"}}},
          {"breakpoints", json::array({{{"line", 1}, {"hitCondition", 3}}})}},
         "setBreakpoints: 'breakpoints[0].hitCondition' must be a string"},
        {AdapterState::Configuring,
         "setBreakpoints",
         {{"source", {{"path", "/s/main.as"}}}, {"breakpoints", json::array({json::object()})}},
         "setBreakpoints: 'breakpoints[0].line' is required"},
        {AdapterState::Configuring,
         "setBreakpoints",
         {{"source", {{"path", "/s/main.as"}}}, {"lines", json::array({1, true})}},
         "setBreakpoints: 'lines[1]' must be an integer of 32 bits"},
        {AdapterState::Configuring,
         "breakpointLocations",
         {{"source", {{"path", "/s/main.as"}}}},
         "breakpointLocations: 'line' is required"},
        {AdapterState::Paused, "next", json::object(), "next: 'threadId' is required"},
        {AdapterState::Paused,
         "stackTrace",
         {{"threadId", 1}, {"levels", "all"}},
         "stackTrace: 'levels' must be an integer of 32 bits"},
        {AdapterState::Paused,
         "stackTrace",
         {{"threadId", 1}, {"startFrame", 1LL << 40}},
         "stackTrace: 'startFrame' must be an integer of 32 bits"},
        {AdapterState::Paused,
         "variables",
         {{"variablesReference", -1.5}},
         "variables: 'variablesReference' must be an integer of 32 bits"},
        {AdapterState::Paused,
         "evaluate",
         {{"context", "repl"}},
         "evaluate: 'expression' is required"},
        {AdapterState::Running, "pause", 7, "pause: 'arguments' must be an object"},
    };
    for (const Case& c : cases) {
        Session s;
        s.reach(c.state);
        json r = {{"seq", 99}, {"type", "request"}, {"command", c.command}};
        r["arguments"] = c.arguments;
        s.adapter.handleMessage(r.dump());
        ASSERT_FALSE(s.sent.empty());
        const json& answer = s.sent.back();
        EXPECT_EQ(answer["request_seq"], 99);
        EXPECT_EQ(answer["success"], false) << c.command << " " << c.arguments;
        EXPECT_EQ(answer["message"], c.error) << c.arguments;
        EXPECT_EQ(s.adapter.state(), c.state) << c.error;
    }
}

TEST_F(Adapter, LaunchAnswersThenSaysInitializedAndTheScriptStartsOnConfigurationDone) {
    backend.notes = {"util.as: line 7 is cut"};
    launch({{"stopOnEntry", true}});
    expectTimeline(0, {response("initialize", 1), response("launch", 2), event("output"),
                       event("initialized")});
    EXPECT_EQ(sent[2]["body"]["output"], "util.as: line 7 is cut\n");
    EXPECT_FALSE(backend.started);
    const size_t mark = sent.size();
    run();
    EXPECT_TRUE(backend.started);
    EXPECT_TRUE(backend.stopOnEntry);
    pauseAt(0, 0);
    expectTimeline(mark, {response("configurationDone", 3), event("stopped")});
    EXPECT_EQ(lastStop()["reason"], "entry");
    EXPECT_EQ(lastStop()["threadId"], 1);
    EXPECT_EQ(lastStop()["allThreadsStopped"], true);
    const json f = frame();
    EXPECT_EQ(f["line"], 1);
    EXPECT_EQ(f["column"], 1);
    EXPECT_EQ(f["name"], "main");
    EXPECT_EQ(f["source"]["path"], "/s/main.as");
    const json scopes = request("scopes", {{"frameId", 1}})["body"]["scopes"];
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_EQ(scopes[0]["name"], "Globals");
}

TEST_F(Adapter, BreakpointsAreVerifiedMovedOrRefusedWithAReason) {
    backend.reported[0][1] = false; // as if line 2 were a directive
    launch();
    const json answer = breakpoints(
        "/s/main.as",
        json::array(
            {{{"line", 2}}, {{"line", 4}}, {{"line", 9}}, {{"line", 1}, {"hitCondition", "x"}}}));
    const json& b = answer["body"]["breakpoints"];
    ASSERT_EQ(b.size(), 4u);
    // A line that does not report moves to the next one that does.
    EXPECT_EQ(b[0]["verified"], true);
    EXPECT_EQ(b[0]["line"], 3);
    // An include line with nothing after it that reports, a line past the end, a hit
    // condition of no known form: unverified, each with its reason.
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(b[i]["verified"], false) << i;
        EXPECT_FALSE(b[i]["message"].get<std::string>().empty()) << i;
    }
    std::set<int> ids;
    for (const json& one : b)
        ids.insert(one["id"].get<int>());
    EXPECT_EQ(ids.size(), 4u) << "ids are unique";
    EXPECT_EQ(backend.slots.size(), 1u);
    EXPECT_EQ(backend.slots.begin()->second, std::make_pair(0, 2));

    const json again = breakpoints("/s/main.as", json::array({{{"line", 1}}}));
    EXPECT_EQ(again["body"]["breakpoints"][0]["line"], 1);
    EXPECT_EQ(backend.slots.size(), 1u) << "the request replaced the source's breakpoints";
    EXPECT_EQ(backend.slots.begin()->second, std::make_pair(0, 0));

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

// Decided here with a host that decides nothing itself (version 1).
TEST_F(Adapter, HitConditionsAndLogpointsDecideWhichHitsStop) {
    backend.version = 1;
    launch();
    const json b =
        breakpoints("/s/util.as", json::array({{{"line", 2}, {"hitCondition", "3"}},
                                               {{"line", 3}, {"logMessage", "passing"}}}));
    const int id = b["body"]["breakpoints"][0]["id"];
    run();
    pauseAt(0, 0); // the first line, where the adapter looks at the host and lets it go
    backend.resumes.clear();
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
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["body"]["category"], "console");
    EXPECT_EQ(out[0]["body"]["output"], "passing\n");
}

// With a host that does not tell its gosub levels, next and stepOut follow the calls and
// returns they see in the script's text.
TEST_F(Adapter, NextRunsASubroutineThroughAndStepOutLeavesIt) {
    backend.inspects = false;
    launch();
    run();
    request("pause", {{"threadId", 1}});
    pauseAt(0, 1); // gosub *add
    ASSERT_EQ(request("next", {{"threadId", 1}})["success"], true);
    pauseAt(1, 0); // *add: inside, go on
    pauseAt(1, 1);
    pauseAt(1, 2); // return
    EXPECT_TRUE(events("stopped").size() == 1u) << "no stop inside the subroutine";
    pauseAt(0, 2); // back after the gosub
    EXPECT_EQ(lastStop()["reason"], "step");
    EXPECT_EQ(frame()["line"], 3);

    // Stopped inside the subroutine (by a pause), stepOut comes back to the line after
    // the call.
    sent.clear();
    request("continue", {{"threadId", 1}});
    request("pause", {{"threadId", 1}});
    pauseAt(1, 1);
    ASSERT_EQ(request("stepOut", {{"threadId", 1}})["success"], true);
    pauseAt(1, 2);
    EXPECT_TRUE(events("stopped").size() == 1u);
    pauseAt(0, 2);
    EXPECT_EQ(lastStop()["reason"], "step");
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

// A stepIn that reaches a line holding only a label (a subroutine's *add) goes on to the
// subroutine's first statement, as a step into a function lands on its first line.
TEST_F(Adapter, StepInGoesOnPastALineThatHoldsOnlyALabel) {
    launch();
    run();
    request("pause", {{"threadId", 1}});
    pauseAt(0, 1); // gosub *add
    ASSERT_EQ(request("stepIn", {{"threadId", 1}})["success"], true);
    backend.resumes.clear();
    pauseAt(1, 0); // *add
    EXPECT_EQ(backend.resumes, std::vector<std::string>{"step"}) << "on at once, by a step";
    EXPECT_EQ(events("stopped").size(), 1u) << "no stop at the label";
    pauseAt(1, 1);
    EXPECT_EQ(lastStop()["reason"], "step");
    EXPECT_EQ(frame()["line"], 2);
}

TEST_F(Adapter, AnExceptionStopsAndTheEndComesAfterTheContinue) {
    launch();
    run();
    backend.output = "dividing by 0\n";
    backend.events.push_back(SessionEvent{SessionEventKind::Exception, 0, 2});
    adapter.tick();
    const json stop = lastStop();
    EXPECT_EQ(stop["reason"], "exception");
    EXPECT_EQ(stop["text"], "Divide By Zero");
    ASSERT_FALSE(events("output").empty()) << "the host's output comes before the stop";
    const json info = request("exceptionInfo", {{"threadId", 1}})["body"];
    EXPECT_EQ(info["exceptionId"], "0xC0000094");
    EXPECT_EQ(info["breakMode"], "unhandled");
    EXPECT_NE(info["description"].get<std::string>().find("0x00401234"), std::string::npos);
    EXPECT_EQ(frame()["line"], 3);
    EXPECT_EQ(request("next", {{"threadId", 1}})["success"], false);

    backend.events.push_back(SessionEvent{SessionEventKind::HostLost, 0, 2});
    adapter.tick();
    EXPECT_TRUE(events("terminated").empty()) << "held while stopped at the exception";
    backend.hostErrors = {"main.as(3): division by zero"};
    EXPECT_EQ(request("continue", {{"threadId", 1}})["success"], true);
    ASSERT_EQ(events("terminated").size(), 1u);
    const json lastOutput = events("output").back()["body"];
    EXPECT_EQ(lastOutput["category"], "stderr") << "the host's errors come before the end";
    EXPECT_EQ(lastOutput["output"], "main.as(3): division by zero\n");
    ASSERT_EQ(events("exited").size(), 1u);
    EXPECT_EQ(events("exited")[0]["body"]["exitCode"], 0xC0000094LL);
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
    EXPECT_EQ(request("terminate")["success"], true);
    EXPECT_TRUE(backend.ended);
    EXPECT_EQ(events("terminated").size(), 1u);
    EXPECT_EQ(request("continue", {{"threadId", 1}})["success"], false);
}

TEST_F(Adapter, LoadedSourcesNameEachFileOnce) {
    launch();
    const json sources = request("loadedSources")["body"]["sources"];
    EXPECT_EQ(sources, json::array({{{"name", "main.as"}, {"path", "/s/main.as"}},
                                    {{"name", "util.as"}, {"path", "/s/util.as"}}}));
}

TEST_F(Adapter, LinesCountFromZeroWhenTheClientSaysSo) {
    ASSERT_EQ(request("initialize", {{"linesStartAt1", false}})["success"], true);
    ASSERT_EQ(request("launch", {{"program", "/s/main.as"}})["success"], true);
    const json b = breakpoints("/s/main.as", json::array({{{"line", 1}}}));
    EXPECT_EQ(b["body"]["breakpoints"][0]["line"], 1);
    EXPECT_EQ(backend.slots.begin()->second, std::make_pair(0, 1));
}

// A whole session in the order a client sees it, each response to its request by seq.
TEST_F(Adapter, ASessionFromLaunchToDisconnectInOrder) {
    backend.notes = {"main.as:1 holds a NUL byte"};
    const int init = send("initialize");
    const int launchSeq = send("launch", {{"program", "/s/main.as"}, {"stopOnEntry", true}});
    const int bps = send("setBreakpoints", {{"source", {{"path", "/s/util.as"}}},
                                            {"breakpoints", json::array({{{"line", 2}}})}});
    const int done = send("configurationDone");
    pauseAt(0, 0);
    const int threads = send("threads");
    const int trace = send("stackTrace", {{"threadId", 1}});
    const int cont = send("continue", {{"threadId", 1}});
    backend.output = "in add\n";
    pauseAt(1, 1);
    const int cont2 = send("continue", {{"threadId", 1}});
    backend.hostErrors = {"main.as(3): oops"};
    hostEvent(SessionEventKind::Ended);
    const int bye = send("disconnect");
    expectTimeline(0, {response("initialize", init), response("launch", launchSeq), event("output"),
                       event("initialized"), response("setBreakpoints", bps),
                       response("configurationDone", done), event("stopped"),
                       response("threads", threads), response("stackTrace", trace),
                       response("continue", cont), event("output"), event("stopped"),
                       response("continue", cont2), event("output"), event("exited"),
                       event("terminated"), response("disconnect", bye)});
    EXPECT_EQ(sent[6]["body"]["reason"], "entry");
    EXPECT_EQ(sent[10]["body"], json({{"category", "stdout"}, {"output", "in add\n"}}))
        << "the host's output before the stop that follows it";
    EXPECT_EQ(sent[11]["body"]["reason"], "breakpoint");
    EXPECT_EQ(sent[13]["body"]["category"], "stderr");
    EXPECT_TRUE(adapter.finished());
}

// The host's exit code may come a moment after it closed its side: the adapter goes on
// answering meanwhile and tells the end once the code is known (or known to be lost).
TEST_F(Adapter, TheEndWaitsForTheExitCodeWithoutHoldingTheLoop) {
    launch();
    run();
    backend.exit = ExitStatus::Pending;
    hostEvent(SessionEventKind::Ended);
    EXPECT_EQ(adapter.state(), AdapterState::Ending);
    EXPECT_TRUE(adapter.watching()) << "the transport keeps looking";
    EXPECT_TRUE(events("terminated").empty());
    const size_t mark = sent.size();
    const int threads = send("threads");
    const int trace = send("stackTrace", {{"threadId", 1}});
    adapter.tick();
    backend.exitCodeValue = 3;
    backend.exit = ExitStatus::Known;
    adapter.tick();
    expectTimeline(mark, {response("threads", threads), response("stackTrace", trace, false),
                          event("exited"), event("terminated")});
    EXPECT_EQ(events("exited")[0]["body"]["exitCode"], 3);
    EXPECT_FALSE(adapter.watching());

    Session lost;
    lost.launch();
    lost.run();
    lost.backend.exit = ExitStatus::Pending;
    lost.hostEvent(SessionEventKind::HostLost);
    lost.backend.exit = ExitStatus::Unknown;
    lost.adapter.tick();
    EXPECT_TRUE(lost.events("exited").empty()) << "no exit code is made up";
    EXPECT_EQ(lost.events("terminated").size(), 1u);
}

// A pause while one is pending is answered and merged: 200 pauses sent without waiting ask
// the plug-in once and give one stop, and the next run is not cut short by them.
TEST_F(Adapter, PausesWhilePendingAreMergedIntoOneStop) {
    launch();
    run();
    const size_t mark = sent.size();
    std::vector<Expected> expected;
    for (int i = 0; i < 200; ++i)
        expected.push_back(response("pause", send("pause", {{"threadId", 1}})));
    EXPECT_EQ(backend.pauseRequests, 1);
    pauseAt(0, 2);
    expected.push_back(event("stopped"));
    expectTimeline(mark, expected);
    EXPECT_EQ(lastStop()["reason"], "pause");
    // A pause once stopped is not a second pause.
    EXPECT_EQ(request("pause", {{"threadId", 1}})["success"], false);
    request("continue", {{"threadId", 1}});
    const size_t before = events("stopped").size();
    pauseAt(0, 1); // a stop the user did not ask for goes on at once
    EXPECT_EQ(events("stopped").size(), before);
    EXPECT_EQ(backend.resumes.back(), "continue");

    // Before the entry stop, a pause is that stop.
    Session entry;
    entry.launch({{"stopOnEntry", true}});
    entry.run();
    EXPECT_EQ(entry.request("pause", {{"threadId", 1}})["success"], true);
    EXPECT_EQ(entry.backend.pauseRequests, 0);
    entry.pauseAt(0, 0);
    EXPECT_EQ(entry.lastStop()["reason"], "entry");
    EXPECT_EQ(entry.events("stopped").size(), 1u);

    // A pause during a next: the next stop is the pause's.
    Session step;
    step.reach(AdapterState::SteppingOver);
    EXPECT_EQ(step.request("pause", {{"threadId", 1}})["success"], true);
    step.pauseAt(1, 2);
    EXPECT_EQ(step.lastStop()["reason"], "pause");
}

TEST_F(Adapter, StackTraceAnswersTheSliceAskedFor) {
    reach(AdapterState::Paused);
    struct Case {
        json startFrame, levels;
        size_t frames;
    } cases[] = {{nullptr, nullptr, 1}, {0, 0, 1}, {0, 1, 1}, {0, 20, 1},
                 {1, nullptr, 0},       {1, 1, 0}, {5, 0, 0}};
    for (const Case& c : cases) {
        json args = {{"threadId", 1}};
        if (!c.startFrame.is_null()) args["startFrame"] = c.startFrame;
        if (!c.levels.is_null()) args["levels"] = c.levels;
        const json body = request("stackTrace", args)["body"];
        EXPECT_EQ(body["stackFrames"].size(), c.frames) << args;
        EXPECT_EQ(body["totalFrames"], 1) << args;
    }
}

// ---- Framing: a body over the limit ------------------------------------------------------------

// A refused body's bytes are skipped, not read as headers, however they come: the
// messages after it are read again, and none of the refused bytes is held.
TEST(DapFraming, ABodyOverTheLimitIsSkippedAndTheStreamStaysInStep) {
    const size_t limit = 64;
    // The refused body looks like frames itself: read as headers, it would give messages.
    std::string refused;
    while (refused.size() < 3 * limit)
        refused += frameMessage("{\"seq\":99}");
    const std::string all = "Content-Length: " + std::to_string(refused.size()) + "\r\n\r\n" +
                            refused + frameMessage("{\"seq\":1}") + frameMessage("{\"seq\":2}");
    for (size_t piece : {all.size(), size_t(1), size_t(7), limit + 1}) {
        DapFramer f(limit);
        std::vector<std::string> bodies, errors;
        size_t held = 0;
        for (size_t at = 0; at < all.size(); at += piece) {
            f.feed(all.data() + at, std::min(piece, all.size() - at));
            for (const std::string& b : drain(f, &errors))
                bodies.push_back(b);
            held = std::max(held, f.buffered());
        }
        EXPECT_EQ(bodies, (std::vector<std::string>{"{\"seq\":1}", "{\"seq\":2}"})) << piece;
        ASSERT_EQ(errors.size(), 1u) << piece;
        EXPECT_NE(errors[0].find("over the limit"), std::string::npos) << errors[0];
        if (piece < limit) {
            EXPECT_LE(held, 2 * limit) << "a skipped body is not held";
        }
    }
}

// The core tells a stop only of a running host and its exception once; an event the state
// cannot take (a backend out of step) changes nothing and is not passed on.
TEST_F(Adapter, EventsTheStateCannotTakeAreDropped) {
    struct Case {
        AdapterState state;
        SessionEventKind kind;
    } cases[] = {{AdapterState::Paused, SessionEventKind::Stopped},
                 {AdapterState::Faulted, SessionEventKind::Stopped},
                 {AdapterState::Faulted, SessionEventKind::Exception},
                 {AdapterState::FaultedContinuing, SessionEventKind::Exception},
                 {AdapterState::FaultedContinuing, SessionEventKind::Stopped}};
    for (const Case& c : cases) {
        Session s;
        s.reach(c.state);
        const size_t sent = s.sent.size();
        s.hostEvent(c.kind, 1, 1);
        EXPECT_EQ(s.adapter.state(), c.state) << stateName(c.state);
        EXPECT_EQ(s.sent.size(), sent) << stateName(c.state);
    }
}

} // namespace
