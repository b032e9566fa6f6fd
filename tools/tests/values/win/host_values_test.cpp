// Host inspection through real pauses: the session core (kvodbg's DebugSession and its
// HostInspector) launches a host under the real plug-in and asks it, while the script is
// paused, for values. With kvorun: values read at a pause three levels deep, a value set and
// seen by the next line, a request while the script runs, answers longer than the buffer.
// With value_test_host (support/value_test_host.cpp), whose answers misbehave on purpose:
// a host that does not inspect, one that never answers, one killed during a request, one
// that answers under another request's id, and a pause nested in a pause. After each failure
// the session goes on. Every wait is bounded; none is for a length of time.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

    // Instruments, sets a breakpoint on each source line (from 1) of main.as, launches.
    ::testing::AssertionResult start(std::initializer_list<int> lines) {
        std::string error;
        if (!loaded_ || !session_->prepare(error))
            return ::testing::AssertionFailure() << "prepare: " << error;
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

TEST(KvorunInspection, AnswersLongerThanTheBufferAreCutAndSaySo) {
    std::string script;
    for (int i = 1000; i < 5000; ++i) // about 90 KB of answer: more than a first buffer
        script += "v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    script += "mes \"end\"\n";
    Session s(Files{{"main.as", script}}, "kvorun.exe");
    ASSERT_TRUE(s.startToFirst({4001}));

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

    const auto tooLong = s.inspector().evaluate(std::string(20000, '1'));
    EXPECT_EQ(tooLong.outcome, InspectOutcome::BadRequest);
    s.inspector().setAnswerLimit(KVO_INSPECT_ANSWER_MAX);
    EXPECT_TRUE(s.inspector().evaluate("v1000").ok()) << "the session goes on";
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
        // Let go, the host answers the request that was given up into a buffer that is gone;
        // the next request gets its own answer.
        SetEvent(event);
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
    const auto unknown = s.inspector().evaluate("mark");
    EXPECT_EQ(unknown.outcome, InspectOutcome::UnknownRequest);
    EXPECT_EQ(unknown.message, "the host does not know the request 'evaluate'");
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
