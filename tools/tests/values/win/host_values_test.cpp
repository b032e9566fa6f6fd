// Host inspection through real pauses: the session core (kvodbg's DebugSession and its
// HostInspector) launches a host under the real plug-in and asks it, while the script is
// paused, for values. With kvorun: values read at a pause three levels deep, a value set and
// seen by the next line, a request while the script runs, answers longer than the buffer
// (and than the limit), requests of their exact longest, a buffer smaller than it claims or
// not committed, a flood of requests from others; version 2's arrays, reals and texts,
// elements by page and one set, the syntax check; and the actions the session hands it (a
// condition it decides and names as its stop reason, a script error and a division fault
// whose lines it holds, with their values).
// With value_test_host (support/value_test_host.cpp), whose answers misbehave on purpose:
// a host that does not inspect, one that never answers (and is then taken for hung), one
// killed during a request, one that answers under another request's id, and a pause nested
// in a pause; and the largest line a host may report. After each failure the session goes
// on. Every wait is bounded; none is for a length of time.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kvodbg/session/win32/debug_session.h"
#include "support/program_run.h"

namespace {

using kvodbg::InspectOutcome;
using kvodbg::SessionEventKind;
using kvotooltest::Files;
using kvotooltest::kPatienceMs;
using kvotooltest::ScriptDirectory;

// A session over a script in a directory of its own, with the host of the test's choice.
class Session {
  public:
    Session(const Files& files, const std::string& host, const char* mode = "answer")
        : dir_(files) {
        SetEnvironmentVariableA("KVO_TEST_HOST_MODE", mode); // inherited by the host
        std::string error;
        loaded_ = api_.load(error);
        EXPECT_TRUE(loaded_) << error;
        kvodbg::SessionOptions options;
        options.script = dir_.file("main.as");
        options.outDir = kvodbg::freshOutDirName();
        options.hostProgram = kvotools::programDirectory() + host;
        options.ownOutDir = true;
        session_.reset(new kvodbg::DebugSession(api_, options));
    }
    ~Session() {
        if (session_) {
            session_->finish();
            session_->removeOutDir();
        }
        if (api_.module) FreeLibrary(api_.module);
        SetEnvironmentVariableA("KVO_TEST_HOST_MODE", nullptr);
    }

    // Instruments and makes the channel (start() does so unless done).
    bool prepared() {
        std::string error;
        if (!prepared_) prepared_ = loaded_ && session_->prepare(error);
        EXPECT_TRUE(prepared_) << error;
        return prepared_;
    }
    // Instruments, sets a breakpoint on each source line (from 1) of main.as, launches.
    ::testing::AssertionResult start(std::initializer_list<int> lines) {
        std::string error;
        if (!prepared()) return ::testing::AssertionFailure() << "prepare failed";
        for (int line : lines)
            if (!session_->setSlot(session_->freeSlot(), 0, session_->lineIndexOn(0, line - 1)))
                return ::testing::AssertionFailure() << "no slot for line " << line;
        if (!session_->launch(error)) return ::testing::AssertionFailure() << "launch: " << error;
        return ::testing::AssertionSuccess();
    }

    // The next event of the session (bounded): waits on what the core offers to wait on.
    kvodbg::SessionEvent next() {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < kPatienceMs) {
            const kvodbg::SessionEvent e = session_->poll();
            if (e.kind != SessionEventKind::None) return e;
            HANDLE handles[2];
            const DWORD n = session_->wakeHandles(handles, 2);
            if (n)
                WaitForMultipleObjects(n, handles, FALSE, 10);
            else
                Sleep(10);
        }
        return kvodbg::SessionEvent{};
    }
    // Waits for a stop and says whether it is at this source line (from 1) of main.as.
    ::testing::AssertionResult stopsAt(int line) {
        const kvodbg::SessionEvent e = next();
        if (e.kind != SessionEventKind::Stopped)
            return ::testing::AssertionFailure() << "no stop; event " << int(e.kind);
        const int at = session_->copyLine(e.file, e.line) + 1;
        if (at != line) return ::testing::AssertionFailure() << "stopped at line " << at;
        return ::testing::AssertionSuccess();
    }
    // start(), then the first stop, at the first of the lines.
    ::testing::AssertionResult startToFirst(std::initializer_list<int> lines) {
        const ::testing::AssertionResult started = start(lines);
        return started ? stopsAt(*lines.begin()) : started;
    }
    ::testing::AssertionResult continues() {
        if (session_->resume(false) != KVO_OK) return ::testing::AssertionFailure() << "resume";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult steps() {
        if (session_->resume(true) != KVO_OK) return ::testing::AssertionFailure() << "step";
        return ::testing::AssertionSuccess();
    }
    SessionEventKind ends() { return next().kind; }

    kvodbg::DebugSession& core() { return *session_; }
    kvodbg::HostInspector& inspector() { return session_->inspector(); }
    // A source line (from 1) of a position the host reported.
    int lineOf(int file, int index) { return session_->copyLine(file, index) + 1; }

  private:
    ScriptDirectory dir_;
    kvodbg::Api api_;
    bool loaded_ = false;
    bool prepared_ = false;
    std::unique_ptr<kvodbg::DebugSession> session_;
};

std::string variablesText(const std::vector<kvodbg::HostVariable>& vars) {
    std::string text;
    for (const auto& v : vars)
        text += v.name + ":" + v.type + "=" + v.value + " ";
    return text;
}

// Two loops and two gosub levels; line 13 stops six times, in the inner subroutine.
const char kNested[] = "total = 5\n"          // 1
                       "Name_X = 3\n"         // 2
                       "repeat 3\n"           // 3
                       "\trepeat 2\n"         // 4
                       "\t\tgosub *outer\n"   // 5
                       "\tloop\n"             // 6
                       "loop\n"               // 7
                       "end\n"                // 8
                       "*outer\n"             // 9
                       "\tgosub *inner\n"     // 10
                       "\treturn\n"           // 11
                       "*inner\n"             // 12
                       "\tseen = total + 1\n" // 13
                       "\treturn\n";          // 14

TEST(KvorunInspection, ReadsVariablesLoopsAndGosubLevelsAtAPause) {
    Session s(Files{{"main.as", kNested}}, "kvorun.exe");
    ASSERT_TRUE(s.startToFirst({13}));
    ASSERT_TRUE(s.continues());
    ASSERT_TRUE(s.stopsAt(13));
    ASSERT_TRUE(s.continues());
    ASSERT_TRUE(s.stopsAt(13)); // the outer loop's second pass, the inner loop's first

    const auto vars = s.inspector().variables();
    ASSERT_TRUE(vars.ok()) << vars.message;
    EXPECT_EQ(variablesText(vars.value), "name_x:int=3 seen:int=6 total:int=5 ");

    const auto loops = s.inspector().loops();
    ASSERT_TRUE(loops.ok()) << loops.message;
    ASSERT_EQ(loops.value.size(), 2u);
    EXPECT_EQ(loops.value[0].counter, 1);
    EXPECT_EQ(loops.value[0].limit, 3);
    EXPECT_EQ(s.lineOf(loops.value[0].file, loops.value[0].line), 3);
    EXPECT_EQ(loops.value[1].counter, 0);
    EXPECT_EQ(s.lineOf(loops.value[1].file, loops.value[1].line), 4);

    const auto stack = s.inspector().gosubStack();
    ASSERT_TRUE(stack.ok()) << stack.message;
    ASSERT_EQ(stack.value.size(), 2u);
    EXPECT_EQ(stack.value[0].label, "*inner");
    EXPECT_EQ(s.lineOf(stack.value[0].file, stack.value[0].line), 10);
    EXPECT_EQ(stack.value[1].label, "*outer");
    EXPECT_EQ(s.lineOf(stack.value[1].file, stack.value[1].line), 5);

    const auto sum = s.inspector().evaluate("total * 2 + cnt + name_x");
    ASSERT_TRUE(sum.ok()) << sum.message;
    EXPECT_EQ(sum.value.type, "int");
    EXPECT_EQ(sum.value.value, "13");
    const auto text = s.inspector().evaluate("\"total=\" + total");
    EXPECT_EQ(text.value.type, "str");
    EXPECT_EQ(text.value.value, "total=5");

    // An error comes back as the host's text, and the host is none the worse for it.
    const auto zero = s.inspector().evaluate("total / (name_x - 3)");
    EXPECT_EQ(zero.outcome, InspectOutcome::HostError);
    EXPECT_EQ(zero.message, "division by zero");
    const auto broken = s.inspector().evaluate("total +");
    EXPECT_EQ(broken.outcome, InspectOutcome::HostError);
    EXPECT_EQ(broken.message, "expression expected");
    ASSERT_TRUE(s.steps());
    ASSERT_TRUE(s.stopsAt(14));
    EXPECT_EQ(s.inspector().evaluate("seen").value.value, "6");
}

TEST(KvorunInspection, AValueSetAtAPauseIsWhatTheNextLineSees) {
    Session s(Files{{"main.as", kNested}}, "kvorun.exe");
    ASSERT_TRUE(s.startToFirst({13}));
    const auto set = s.inspector().assign("total", "total + 37");
    ASSERT_TRUE(set.ok()) << set.message;
    EXPECT_EQ(set.value.value, "42");
    const auto refused = s.inspector().assign("cnt", "1");
    EXPECT_EQ(refused.outcome, InspectOutcome::HostError);
    EXPECT_EQ(refused.message, "cnt cannot be assigned");
    ASSERT_TRUE(s.steps());
    ASSERT_TRUE(s.stopsAt(14));
    const auto seen = s.inspector().evaluate("seen");
    ASSERT_TRUE(seen.ok()) << seen.message;
    EXPECT_EQ(seen.value.value, "43"); // line 13 ran with the new total
}

TEST(KvorunInspection, ARunningScriptIsNotAskedAndItsHostSaysSoWhenAskedAnyway) {
    Session s(Files{{"main.as", "n = 0\n*spin\n\tn += 1\n\twait 1\n\tgoto *spin\n"}}, "kvorun.exe");
    ASSERT_TRUE(s.startToFirst({3}));
    s.core().clearAllSlots();
    KvoLineStatus held{};
    s.core().api().GetCurrentLine(&held, 0, 0, 0);
    ASSERT_TRUE(s.continues());
    // The front-end reads "running" at once, but the host leaves its pause loop only at its
    // next look at the resume, and a request that reaches the loop before then is answered
    // from the paused line. Once the host reports another line, it has left the pause.
    ASSERT_TRUE(kvotooltest::waitUntil([&] {
        KvoLineStatus now{};
        s.core().api().GetCurrentLine(&now, 0, 0, 0);
        return now.file != held.file || now.line != held.line;
    })) << "the host did not go on from the line it was held at";
    const DWORD host = GetProcessId(s.core().hostProcess());
    HWND window = kvodbg::findInspectingWindow(host);
    ASSERT_NE(window, nullptr) << "kvorun's window carries the property";

    const auto asked = s.inspector().variables();
    EXPECT_EQ(asked.outcome, InspectOutcome::NotPaused);
    EXPECT_EQ(asked.message, "the script is running: values are read only while it is paused");
    // kvorun's wait dispatches its window's messages: asked directly, it answers "not paused".
    kvodbg::AnswerBuffer buffer;
    const kvodbg::Exchange direct =
        kvodbg::exchangeRequest(window, KVO_INSPECT_VARIABLES, {}, buffer, 4096, kPatienceMs);
    ASSERT_EQ(direct.delivery, kvodbg::Delivery::Answered) << direct.why << direct.error;
    EXPECT_EQ(direct.answer.status, KVO_INSPECT_NOT_PAUSED);

    ASSERT_TRUE(s.core().requestPause());
    const kvodbg::SessionEvent e = s.next();
    ASSERT_EQ(e.kind, SessionEventKind::Stopped);
    const auto n = s.inspector().evaluate("n > 0");
    ASSERT_TRUE(n.ok()) << n.message;
    EXPECT_EQ(n.value.value, "1");
}

// 4000 variables "v1000" to "v4999": in version 2 records of 28 bytes (name, type, dims and
// value, each with its count), 112,000 bytes of answer, more than a first buffer of 64 KiB
// holds.
std::string manyVariables() {
    std::string script;
    for (int i = 1000; i < 5000; ++i)
        script += "v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return script + "mes \"end\"\n";
}

TEST(KvorunInspection, AnswersLongerThanTheBufferAreCutAndSaySo) {
    Session s(Files{{"main.as", manyVariables()}}, "kvorun.exe");
    ASSERT_TRUE(s.startToFirst({4001}));

    // More than the limit takes: asked again at the limit, and what fits there is kept.
    s.inspector().setAnswerLimit(80000);
    const auto most = s.inspector().variables();
    EXPECT_EQ(most.outcome, InspectOutcome::Cut);
    EXPECT_EQ(most.value.size(), (80000u - 32) / 28 - 1) << "a buffer of 80000 bytes, not 64 KiB";
    EXPECT_NE(most.message.find("records came, about 1145 more did not"), std::string::npos)
        << most.message;
    EXPECT_NE(most.message.find("more than the 80000 bytes kvodbg takes"), std::string::npos)
        << most.message;

    s.inspector().setAnswerLimit(KVO_INSPECT_ANSWER_MAX);
    const auto all = s.inspector().variables(); // asked again in a buffer of the size needed
    ASSERT_TRUE(all.ok()) << all.message;
    ASSERT_EQ(all.value.size(), 4000u);
    EXPECT_EQ(all.value[3999].name, "v4999");
    EXPECT_EQ(all.value[3999].value, "4999");

    s.inspector().setAnswerLimit(2048);
    const auto cut = s.inspector().variables();
    EXPECT_EQ(cut.outcome, InspectOutcome::Cut);
    EXPECT_NE(cut.message.find("more than the 2048 bytes kvodbg takes"), std::string::npos)
        << cut.message;
    ASSERT_GT(cut.value.size(), 10u);
    EXPECT_EQ(cut.value[10].name, all.value[10].name);

    const auto value = s.inspector().evaluate("\"" + std::string(3000, 'x') + "\"");
    EXPECT_EQ(value.outcome, InspectOutcome::Cut);
    EXPECT_GT(value.value.value.size(), 1000u);
    EXPECT_EQ(value.value.value.find_first_not_of('x'), std::string::npos);
    s.inspector().setAnswerLimit(KVO_INSPECT_ANSWER_MAX);

    // A request carries 16,384 bytes of fields, 4 of them for each field's count.
    struct Sent {
        size_t textBytes; // the expression, after a name of 5 bytes when assigned
        bool assigned;
        const char* refusal; // empty: it reaches the host
    } sent[] = {
        {16380, false, ""},
        {16381, false, "the expression is 16381 bytes long: a request carries at most 16380"},
        {16371, true, ""},
        {16372, true,
         "the name and the expression are 16377 bytes long: a request carries "
         "at most 16376"},
    };
    for (const Sent& c : sent) {
        const std::string text = "\"" + std::string(c.textBytes - 2, 'y') + "\"";
        const auto r =
            c.assigned ? s.inspector().assign("v1000", text) : s.inspector().evaluate(text);
        if (*c.refusal) {
            EXPECT_EQ(r.outcome, InspectOutcome::BadRequest) << c.textBytes;
            EXPECT_NE(r.message.find(c.refusal), std::string::npos) << r.message;
        } else {
            EXPECT_NE(r.outcome, InspectOutcome::BadRequest) << c.textBytes << ": " << r.message;
        }
    }
    EXPECT_TRUE(s.inspector().evaluate("v1000").ok()) << "the session goes on";
}

// What the host writes goes where pages are there to be written, whatever size the request
// says: a buffer smaller than it claims gets an answer cut to it, one whose pages are only
// reserved gets none, and the host is none the worse for either.
TEST(KvorunInspection, AnAnswerIsWrittenOnlyWhereTheBufferReallyIs) {
    Session s(Files{{"main.as", manyVariables()}}, "kvorun.exe");
    ASSERT_TRUE(s.startToFirst({4001}));
    HWND window = kvodbg::findInspectingWindow(GetProcessId(s.core().hostProcess()));
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* what;
        DWORD protect;
        DWORD bytes;  // made
        bool answers; // written, and cut to the bytes made
    } cases[] = {{"a page, said to be a MiB", PAGE_READWRITE, 4096, true},
                 {"reserved, not committed", PAGE_READWRITE | SEC_RESERVE, 65536, false}};
    for (const Case& c : cases) {
        static int serial = 0;
        const std::string name = std::string(KVO_INSPECT_ANSWER_NAME_PREFIX) + "test_" +
                                 std::to_string(GetCurrentProcessId()) + "_" +
                                 std::to_string(++serial);
        HANDLE mapping =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, c.protect, 0, c.bytes, name.c_str());
        ASSERT_NE(mapping, nullptr) << c.what;
        char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        ASSERT_NE(view, nullptr) << c.what;
        const std::string request =
            kvotools::buildRequest(KVO_INSPECT_VARIABLES, 77, name, 1u << 20, {});
        COPYDATASTRUCT data{KVO_INSPECT_MAGIC, static_cast<DWORD>(request.size()),
                            const_cast<char*>(request.data())};
        DWORD_PTR result = 0;
        ASSERT_TRUE(SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                        SMTO_ABORTIFHUNG | SMTO_BLOCK, kPatienceMs, &result))
            << c.what << ": the host took the request (error " << GetLastError() << ")";
        if (c.answers) {
            EXPECT_EQ(result, static_cast<DWORD_PTR>(KVO_INSPECT_ANSWERED)) << c.what;
            kvotools::InspectAnswer answer;
            std::string why;
            ASSERT_TRUE(kvotools::readAnswer(view, c.bytes, 77, answer, why)) << c.what << why;
            EXPECT_TRUE(answer.cut) << c.what;
            EXPECT_LE(answer.size + sizeof(KvoInspectAnswer), c.bytes) << c.what;
        } else {
            EXPECT_EQ(result, 0u) << c.what << ": nothing written";
        }
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    }
    const auto vars = s.inspector().variables();
    ASSERT_TRUE(vars.ok()) << vars.message;
    EXPECT_EQ(vars.value.size(), 4000u);
    ASSERT_TRUE(s.continues());
    EXPECT_EQ(s.ends(), SessionEventKind::Ended) << "the host ended as the script does";
}

// Senders that ask the host's window as fast as they can, each with its buffer, as other
// processes on the desktop may: what each got is counted.
class Flood {
  public:
    Flood(HWND window, int senders) {
        for (int i = 0; i < senders; ++i)
            threads_.emplace_back([this, window] {
                kvodbg::AnswerBuffer buffer;
                while (!stop_) {
                    const kvodbg::Exchange e = kvodbg::exchangeRequest(
                        window, KVO_INSPECT_VARIABLES, {}, buffer, 4096, kPatienceMs);
                    ++(e.delivery == kvodbg::Delivery::Answered ? answered_ : refused_);
                }
            });
    }
    ~Flood() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    long sent() const { return answered_ + refused_; }
    long answered() const { return answered_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long> answered_{0}, refused_{0};
    std::vector<std::thread> threads_;
};

// A flood of requests holds neither the script, nor its pause, nor the front-end: the
// host answers others a few a slice of time and refuses the rest at once, and answers the
// front-end (its session's token) whatever comes. Without that, each look of the host's
// at its queue goes on as long as the senders send, and this loop of 100 waits of 10 ms
// never ended in a run of minutes.
TEST(KvorunInspection, AFloodOfRequestsHoldsNeitherTheScriptNorItsPauseNorTheFrontEnd) {
    Session s(Files{{"main.as", "n = 0\nrepeat 100\n\twait 1\n\tn += 1\nloop\nm = n\nn = 0\n"}},
              "kvorun.exe");
    ASSERT_TRUE(s.startToFirst({1, 6, 7}));
    HWND window = kvodbg::findInspectingWindow(GetProcessId(s.core().hostProcess()));
    ASSERT_NE(window, nullptr);
    Flood flood(window, 3);
    ASSERT_TRUE(kvotooltest::waitUntil([&] { return flood.sent() > 100; })) << "no flood";

    ASSERT_TRUE(s.continues());
    ASSERT_TRUE(s.stopsAt(6)) << "the loop ran to its end under the flood";
    const auto n = s.inspector().evaluate("n");
    ASSERT_TRUE(n.ok()) << n.message;
    EXPECT_EQ(n.value.value, "100");
    const auto vars = s.inspector().variables();
    ASSERT_TRUE(vars.ok()) << vars.message;
    ASSERT_TRUE(s.continues());
    ASSERT_TRUE(s.stopsAt(7)) << "the continue took effect under the flood";
    EXPECT_EQ(s.inspector().evaluate("m").value.value, "100");
    EXPECT_GT(flood.answered(), 0) << "others are answered too, a few at a time";
}

// ---- Version 2 ------------------------------------------------------------------------------

const char kTyped[] = "dim a, 5\n"      // 1
                      "a(3) = 7\n"      // 2
                      "r = 1.5\n"       // 3
                      "t = \"hi\"\n"    // 4
                      "mes a(1)\n"      // 5
                      "mes a(1) * 2\n"; // 6

TEST(KvorunInspection, ArraysRealsAndTextsInVersionTwoAnElementSetAndTheNextLineSeesIt) {
    Session s(Files{{"main.as", kTyped}}, "kvorun.exe");
    ASSERT_TRUE(s.startToFirst({5}));
    const auto probe = s.core().probeInspection();
    ASSERT_TRUE(probe.ok()) << probe.message;
    EXPECT_EQ(probe.value, 2u);
    const auto vars = s.inspector().variables();
    ASSERT_TRUE(vars.ok()) << vars.message;
    std::string seen;
    for (const auto& v : vars.value)
        seen += v.name + ":" + v.type + "(" + v.dims + ")=" + v.value + " ";
    EXPECT_EQ(seen, "a:int(5)= r:double()=1.500000 t:str()=hi ");

    const auto page = s.inspector().elements("a", 2, 2);
    ASSERT_TRUE(page.ok()) << page.message;
    ASSERT_EQ(page.value.size(), 2u);
    EXPECT_EQ(page.value[1].index, "3");
    EXPECT_EQ(page.value[1].value, "7");
    EXPECT_EQ(s.inspector().elements("a", 4, 10).value.size(), 1u) << "fewer at the array's end";
    EXPECT_EQ(s.inspector().elements("r", 0, 1).outcome, InspectOutcome::HostError);
    const auto whole = s.inspector().evaluate("a");
    EXPECT_EQ(whole.value.dims, "5");

    const auto set = s.inspector().assign("a(1)", "40 + 2");
    ASSERT_TRUE(set.ok()) << set.message;
    EXPECT_EQ(set.value.value, "42");
    EXPECT_TRUE(s.inspector().check("a(1) * 2").ok());
    const auto broken = s.inspector().check("a(1) *");
    EXPECT_EQ(broken.outcome, InspectOutcome::HostError);
    EXPECT_FALSE(broken.message.empty());
    const auto why = s.inspector().stopReason();
    ASSERT_TRUE(why.ok()) << why.message;
    EXPECT_EQ(why.value.kind, "none") << "the channel's breakpoint stopped it";
    ASSERT_TRUE(s.steps());
    ASSERT_TRUE(s.stopsAt(6));
    EXPECT_EQ(s.inspector().evaluate("a(1)").value.value, "42");
}

// A host whose window says version 1 is asked in version 1, and version 2's requests are not
// sent to it at all.
TEST(HostInspection, AHostOfVersionOneIsAskedInItsVersion) {
    SetEnvironmentVariableA("KVO_TEST_HOST_VERSION", "1");
    {
        Session s(Files{{"main.as", "a = 1\nb = 2\nc = 3\n"}}, "value_test_host.exe");
        ASSERT_TRUE(s.startToFirst({1}));
        EXPECT_EQ(s.core().probeInspection().value, 1u);
        const auto vars = s.inspector().variables();
        ASSERT_TRUE(vars.ok()) << vars.message;
        EXPECT_EQ(variablesText(vars.value), "depth:int=1 line:int=0 ");
        EXPECT_EQ(s.inspector().evaluate("line").value.value, "0");
        for (const auto& refused :
             {s.inspector().elements("a", 0, 1).message, s.inspector().check("a").message})
            EXPECT_NE(refused.find("version 1"), std::string::npos) << refused;
        EXPECT_EQ(s.inspector().stopReason().outcome, InspectOutcome::UnknownRequest);
        ASSERT_TRUE(s.continues());
        EXPECT_EQ(s.ends(), SessionEventKind::Ended);
    }
    SetEnvironmentVariableA("KVO_TEST_HOST_VERSION", nullptr);
}

// The session hands kvorun what it decides at each line: a condition it evaluates itself
// (stopping only where it holds, and naming the action), a stop at a script error and at a
// division fault, each at its line with the values there.
TEST(KvorunActions, AConditionTheHostDecidesStopsOnlyWhereItHoldsAndIsNamed) {
    Session s(Files{{"main.as", "n = 0\nrepeat 5\n\tn += 1\nloop\nmes n\n"}}, "kvorun.exe");
    kvotools::Action condition;
    condition.id = 41;
    condition.file = 0;
    condition.line = 2; // line 3, from 0
    condition.condition = "n = 3";
    std::string error;
    ASSERT_TRUE(s.prepared());
    ASSERT_TRUE(s.core().setActions(KVO_ACTIONS_LOG_TO_OUTPUT, {condition}, error)) << error;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.stopsAt(3));
    EXPECT_EQ(s.inspector().evaluate("n").value.value, "3");
    const auto why = s.inspector().stopReason();
    ASSERT_TRUE(why.ok()) << why.message;
    EXPECT_EQ(why.value.kind, "breakpoint");
    EXPECT_EQ(why.value.ids, std::vector<int>{41});
    // Cleared while the script waits at the stop: in force at the next line.
    ASSERT_TRUE(s.core().setActions(0, {}, error)) << error;
    ASSERT_TRUE(s.continues());
    EXPECT_EQ(s.ends(), SessionEventKind::Ended);
}

TEST(KvorunActions, AScriptErrorAndADivisionFaultAreHeldAtTheirLinesWithTheirValues) {
    struct Case {
        const char* script;
        int line;
        SessionEventKind event; // how the stop shows in the plug-in's state
        const char* kind;
    } cases[] = {
        {"total = 4\nx = \"t\" - total\nmes x\n", 2, SessionEventKind::Stopped, "script-error"},
        {"total = 4\nd = 0\nx = total / d\nmes x\n", 3, SessionEventKind::Exception, "exception"}};
    for (const Case& c : cases) {
        Session s(Files{{"main.as", c.script}}, "kvorun.exe");
        std::string error;
        ASSERT_TRUE(s.prepared());
        ASSERT_TRUE(s.core().setActions(KVO_ACTIONS_SCRIPT_ERRORS, {}, error)) << error;
        ASSERT_TRUE(s.start({}));
        const kvodbg::SessionEvent e = s.next();
        ASSERT_EQ(e.kind, c.event) << c.kind;
        EXPECT_EQ(s.lineOf(e.file, e.line), c.line) << c.kind;
        const auto why = s.inspector().stopReason();
        ASSERT_TRUE(why.ok()) << c.kind << ": " << why.message;
        EXPECT_EQ(why.value.kind, c.kind);
        EXPECT_FALSE(why.value.message.empty());
        EXPECT_EQ(s.inspector().faultHeld(), c.event == SessionEventKind::Exception);
        const auto total = s.inspector().evaluate("total");
        ASSERT_TRUE(total.ok()) << c.kind << ": " << total.message;
        EXPECT_EQ(total.value.value, "4");
        // Let go, the host ends of it as it would have.
        ASSERT_TRUE(s.continues()) << c.kind;
        const SessionEventKind end = s.ends();
        EXPECT_TRUE(end == SessionEventKind::Ended || end == SessionEventKind::HostLost)
            << c.kind << ": " << int(end);
        if (c.event == SessionEventKind::Stopped) {
            const std::vector<std::string> errors = s.core().takeHostErrors();
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].find("main.as(2): "), 0u) << errors[0];
        }
    }
}

const char kTestHost[] = "value_test_host.exe";
const Files kThreeLines{{"main.as", "a = 1\nb = 2\nc = 3\n"}};

TEST(HostInspection, AHostThatDoesNotInspectIsSaidOnceAndTheSessionGoesOn) {
    Session s(kThreeLines, kTestHost, "plain");
    ASSERT_TRUE(s.startToFirst({1}));
    const auto vars = s.inspector().variables();
    EXPECT_EQ(vars.outcome, InspectOutcome::NoHost);
    EXPECT_NE(vars.message.find("does not answer inspection requests"), std::string::npos)
        << vars.message;
    EXPECT_EQ(s.inspector().takeNoHostNotice(), vars.message);
    EXPECT_EQ(s.inspector().evaluate("a").outcome, InspectOutcome::NoHost);
    EXPECT_EQ(s.inspector().takeNoHostNotice(), "") << "said once";
    ASSERT_TRUE(s.continues());
    EXPECT_EQ(s.ends(), SessionEventKind::Ended);
}

TEST(HostInspection, AHostThatNeverAnswersIsGivenUpWithinTheBound) {
    const std::string release = "kvotest_inspect_release_" + std::to_string(GetCurrentProcessId());
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, release.c_str());
    SetEnvironmentVariableA("KVO_TEST_HOST_RELEASE", release.c_str());
    {
        Session s(kThreeLines, kTestHost, "hang");
        ASSERT_TRUE(s.startToFirst({1, 3}));
        s.inspector().setBound(300);
        const auto hung = s.inspector().variables();
        EXPECT_EQ(hung.outcome, InspectOutcome::NoAnswer);
        EXPECT_EQ(hung.message, "the host did not answer within 300 ms");
        // Still held, the host is soon taken for hung by the system, which then gives a
        // request up at once: said so, not as a wait that ran out.
        HWND window = kvodbg::findInspectingWindow(GetProcessId(s.core().hostProcess()));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(kvotooltest::waitUntil([&] { return IsHungAppWindow(window) != FALSE; }))
            << "the system never took the host for hung";
        s.inspector().setBound(kPatienceMs);
        const auto refused = s.inspector().variables();
        EXPECT_EQ(refused.outcome, InspectOutcome::NoAnswer);
        EXPECT_NE(refused.message.find("the system takes it for hung"), std::string::npos)
            << refused.message;
        // Let go, the host answers the request that was given up into a buffer that is gone;
        // the next request gets its own answer.
        SetEvent(event);
        // Once it reads its messages again, the system no longer takes it for hung.
        ASSERT_TRUE(kvotooltest::waitUntil([&] { return IsHungAppWindow(window) == FALSE; }))
            << "the host was let go but is still taken for hung";
        s.inspector().setBound(kPatienceMs);
        const auto vars = s.inspector().variables();
        ASSERT_TRUE(vars.ok()) << vars.message;
        EXPECT_EQ(variablesText(vars.value), "depth:int=1 line:int=0 ");
        ASSERT_TRUE(s.continues());
        ASSERT_TRUE(s.stopsAt(3));
        EXPECT_EQ(s.inspector().variables().value[1].value, "2");
    }
    SetEnvironmentVariableA("KVO_TEST_HOST_RELEASE", nullptr);
    CloseHandle(event);
}

TEST(HostInspection, AHostKilledDuringARequestIsAnEndNotAHang) {
    Session s(kThreeLines, kTestHost, "die");
    ASSERT_TRUE(s.startToFirst({1}));
    const auto vars = s.inspector().variables();
    EXPECT_EQ(vars.outcome, InspectOutcome::HostEnded);
    EXPECT_EQ(vars.message, "the host's process ended before it answered");
    EXPECT_EQ(s.ends(), SessionEventKind::HostLost);
    EXPECT_EQ(s.inspector().evaluate("a").outcome, InspectOutcome::HostEnded);
}

// A host may report any line: shown from 1, the largest is one more, not a negative one.
TEST(HostInspection, TheLargestLineIsShownFromOneWithoutOverflow) {
    Session s(kThreeLines, kTestHost);
    ASSERT_TRUE(s.startToFirst({1}));
    EXPECT_EQ(s.core().linePosition(0, 2147483647), "main.as:2147483648");
    EXPECT_EQ(s.core().position(0, 2147483647), "main.as:2147483648");
    ASSERT_TRUE(s.continues());
    EXPECT_EQ(s.ends(), SessionEventKind::Ended);
}

TEST(HostInspection, AnAnswerUnderAnotherRequestsIdIsNotTaken) {
    Session s(kThreeLines, kTestHost, "stale");
    ASSERT_TRUE(s.startToFirst({1}));
    const auto vars = s.inspector().variables();
    EXPECT_EQ(vars.outcome, InspectOutcome::BadAnswer);
    EXPECT_NE(vars.message.find("the answer is to request"), std::string::npos) << vars.message;
    ASSERT_TRUE(s.continues());
    EXPECT_EQ(s.ends(), SessionEventKind::Ended);
}

TEST(HostInspection, APauseNestedInAPauseAnswersFromTheInnerOne) {
    Session s(kThreeLines, kTestHost, "nested");
    ASSERT_TRUE(s.startToFirst({1, 2, 3}));
    EXPECT_EQ(variablesText(s.inspector().variables().value), "depth:int=1 line:int=0 ");
    // The host reports line 2 from its window procedure once the pause loop dispatches the
    // message this assignment makes it post: a second pause inside the first.
    ASSERT_TRUE(s.inspector().assign("nest", "1").ok());
    const DWORD start = GetTickCount();
    while (s.core().last().line != 1 && GetTickCount() - start < kPatienceMs) {
        Sleep(1); // paces the polls; the position decides
        s.core().poll();
    }
    ASSERT_EQ(s.core().last().line, 1);
    EXPECT_EQ(s.core().last().state, KVO_STATE_PAUSED);
    const auto inner = s.inspector().variables();
    ASSERT_TRUE(inner.ok()) << inner.message;
    EXPECT_EQ(variablesText(inner.value), "depth:int=2 line:int=1 nest:int=1 ");
    EXPECT_TRUE(s.inspector().assign("mark", "7").ok());
    const auto unknown = s.inspector().loops();
    EXPECT_EQ(unknown.outcome, InspectOutcome::UnknownRequest);
    EXPECT_EQ(unknown.message, "the host does not know the request 'loops'");
    // One resume ends both pauses; the next line sees what was set in the inner one.
    ASSERT_TRUE(s.continues());
    ASSERT_TRUE(s.stopsAt(3));
    EXPECT_EQ(variablesText(s.inspector().variables().value),
              "depth:int=1 line:int=2 mark:int=7 nest:int=1 ");
    ASSERT_TRUE(s.continues());
    EXPECT_EQ(s.ends(), SessionEventKind::Ended);
    EXPECT_EQ(s.inspector().variables().outcome, InspectOutcome::HostEnded);
}

} // namespace
