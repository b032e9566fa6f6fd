// kvorun with a real channel and a real actions block, this test in the front-end's place:
// the conditions, logpoints and watches the block hands over decided in the host (a stop is
// the plug-in's pause at that line, with the reason STOP_REASON gives, asked in version 2),
// the block changed at a pause, a script error stopped at before kvorun gives up, and the
// division by zero of the script stopped at with the values of that moment while the
// plug-in's record of the exception, GetCurrentLine and GetExceptionInfo stay what they are
// without the stop. Every wait is bounded and waits on a state.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/actions_block.h"
#include "common/value_request_format.h"
#include "common/win32/actions_mapping.h"
#include "common/win32/plugin_loader.h"
#include "kvodbg/values/win32/host_process.h"
#include "kvodbg/values/win32/host_value_client.h"
#include "kvodebug.h"
#include "support/actions.h"
#include "support/program_run.h"

namespace {

using kvotools::Action;
using kvotools::ActionSet;
using kvotools::Fields;
using kvotooltest::Files;
using kvotooltest::kPatienceMs;
using kvotooltest::ProgramRun;
using kvotooltest::quoted;
using kvotooltest::ScriptDirectory;
using kvotooltest::waitUntil;

const std::string kMarker = KVO_ACTIONS_LOG_MARKER;

// The front-end's side of a session: the plug-in, a channel and its actions block.
class FrontEnd {
  public:
    explicit FrontEnd(const char* tag, bool withActions = true) {
        module_ = kvotools::loadPluginBesideProgram();
        ok_ = module_ && !kvotools::resolveExports(module_, plugin);
        channel =
            std::string("kvorun_actions_") + tag + "_" + std::to_string(GetCurrentProcessId());
        ok_ = ok_ && plugin.CreateDebugChannel(0, channel.c_str(), 0, 0) == KVO_OK;
        if (withActions) ok_ = ok_ && actions_.create(channel, 65536);
    }
    ~FrontEnd() {
        if (launched_) plugin.CloseDebugHandle(0, 0, 0, 0);
        if (ok_) plugin.CloseDebugChannel(0, 0, 0, 0);
        if (module_) FreeLibrary(module_);
    }
    bool ok() const { return ok_; }

    void publish(const ActionSet& set) {
        std::string bytes, why;
        ASSERT_TRUE(kvotools::encodeActions(set, bytes, why)) << why;
        ASSERT_TRUE(kvotools::publishActions(actions_.writableView(), actions_.room(), bytes));
    }
    KvoLineStatus status() {
        KvoLineStatus s;
        plugin.GetCurrentLine(&s, 0, 0, 0);
        return s;
    }
    ::testing::AssertionResult pausedAt(int32_t line) {
        KvoLineStatus s{};
        if (!waitUntil([&] {
                s = status();
                return s.state == KVO_STATE_PAUSED && s.line == line;
            }))
            return ::testing::AssertionFailure()
                   << "not paused at line " << line << ": state " << s.state << " at " << s.line;
        return ::testing::AssertionSuccess();
    }
    // Starts kvorun on the script under the plug-in's launcher.
    bool launch(const std::string& script) {
        const std::string command =
            kvotooltest::toolCommand("kvorun.exe", "--channel " + channel + " " + quoted(script));
        launched_ = plugin.DebugExec(0, command.c_str(), 0, 0) == KVO_OK;
        return launched_;
    }

    KvoExports plugin;
    std::string channel;

  private:
    HMODULE module_ = nullptr;
    kvotools::ActionsMapping actions_;
    bool ok_ = false;
    bool launched_ = false;
};

// One request of version 2 to the host's window, in a buffer of its own (bounded).
kvotools::InspectAnswer ask(HWND window, uint32_t kind, const Fields& fields = {}) {
    static uint32_t serial = 0;
    const uint32_t id = ++serial;
    const std::string name = KVO_INSPECT_ANSWER_NAME_PREFIX "actions_test_" +
                             std::to_string(GetCurrentProcessId()) + "_" + std::to_string(id);
    const uint32_t size = 65536;
    kvotools::InspectAnswer answer;
    answer.status = -1;
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (view) {
        const std::string request = kvotools::buildRequest(kind, id, name, size, fields, 2);
        COPYDATASTRUCT data{KVO_INSPECT_MAGIC, static_cast<DWORD>(request.size()),
                            const_cast<char*>(request.data())};
        DWORD_PTR result = 0;
        std::string why;
        if (!SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                 SMTO_ABORTIFHUNG | SMTO_BLOCK, kPatienceMs, &result) ||
            result != KVO_INSPECT_ANSWERED || !kvotools::readAnswer(view, size, id, answer, why, 2))
            answer.status = -1;
        UnmapViewOfFile(view);
    }
    if (mapping) CloseHandle(mapping);
    return answer;
}

// The window of the host that answers, once it is there.
HWND hostWindow(const kvodbg::HostProcess& host) {
    HWND window = nullptr;
    uint32_t version = 0;
    waitUntil([&] { return (window = kvodbg::findInspectingWindow(host.id(), &version)) != 0; });
    EXPECT_EQ(version, 2u) << "kvorun's window says the version it speaks";
    return window;
}

using kvotest::breakpoint;
using kvotest::watch;

// Lines as an instrumented script reports them (file 0, line k on line k + 1).
const char kScript[] = "_d 0,0:n = 0 : m = 0\n"
                       "_d 0,1:repeat 5\n"
                       "_d 0,2:mes \"pass \" + n\n"
                       "_d 0,3:n += 1\n"
                       "_d 0,4:loop\n"
                       "_d 0,5:m = n\n"
                       "_d 0,6:mes \"m \" + m\n"
                       "_d 0,7:x = \"a\" * 2\n"
                       "_d 0,8:mes \"not reached\"\n";

TEST(KvorunActions, StopsLogsAndWatchesAsTheBlockSaysAndStopsAtAScriptError) {
    FrontEnd front("decide");
    ASSERT_TRUE(front.ok());
    front.publish(
        {KVO_ACTIONS_LOG_TO_OUTPUT | KVO_ACTIONS_SCRIPT_ERRORS,
         {breakpoint(10, 0, 2, "", "", "n={n}"), breakpoint(11, 0, 2, "n == 3"), watch(12, "m")}});
    ScriptDirectory dir(Files{{"main.as", kScript}});
    const std::string script = dir.file("main.as");
    ProgramRun run(
        kvotooltest::toolCommand("kvorun.exe", "--channel " + front.channel + " " + quoted(script)),
        "");
    ASSERT_TRUE(run.started());
    kvodbg::HostProcess host;
    host.find("kvorun.exe");
    const HWND window = hostWindow(host);
    ASSERT_NE(window, nullptr);

    // The condition, true at the fourth pass: its logpoint's message came first, in place.
    ASSERT_TRUE(front.pausedAt(2));
    EXPECT_EQ(ask(window, KVO_INSPECT_STOP_REASON).fields, (Fields{"breakpoint", "11"}));
    EXPECT_EQ(ask(window, KVO_INSPECT_EVALUATE, {"n"}).fields, (Fields{"int", "", "3"}));
    ASSERT_TRUE(run.waitFor("pass 2\n" + kMarker + "n=3\n$"));
    // The breakpoint removed while the script is held: gone from the next line on.
    front.publish({KVO_ACTIONS_LOG_TO_OUTPUT | KVO_ACTIONS_SCRIPT_ERRORS,
                   {breakpoint(10, 0, 2, "", "", "n={n}"), watch(12, "m")}});
    ASSERT_EQ(front.plugin.ResumeApp(0, 0, 0, 0), KVO_OK);

    // m, written on line 6, stops the line after it.
    ASSERT_TRUE(front.pausedAt(6));
    EXPECT_EQ(ask(window, KVO_INSPECT_STOP_REASON).fields, (Fields{"watch", "12", "m", "0", "5"}));
    ASSERT_EQ(front.plugin.ResumeApp(0, 0, 0, 0), KVO_OK);

    // The error: held at its line before kvorun says anything of it.
    ASSERT_TRUE(front.pausedAt(7));
    const std::string error = script + "(8): a number is needed here";
    EXPECT_EQ(ask(window, KVO_INSPECT_STOP_REASON).fields, (Fields{"script-error", "", error}));
    EXPECT_EQ(ask(window, KVO_INSPECT_EVALUATE, {"m * 2"}).fields, (Fields{"int", "", "10"}));
    ASSERT_TRUE(run.waitFor("m 5\n$"));
    EXPECT_EQ(run.output().find("a number is needed"), std::string::npos);
    ASSERT_EQ(front.plugin.ResumeApp(0, 0, 0, 0), KVO_OK);

    // Then it ends as it would have.
    EXPECT_EQ(run.finish(), 1u);
    std::string expected;
    for (int n = 0; n < 5; ++n)
        expected += kMarker + "n=" + std::to_string(n) + "\npass " + std::to_string(n) + "\n";
    EXPECT_EQ(run.output(), expected + "m 5\n" + error + "\n");
}

TEST(KvorunActions, WithoutTheFlagAScriptErrorEndsTheScriptAtOnce) {
    FrontEnd front("noflag");
    ASSERT_TRUE(front.ok());
    front.publish({0, {}});
    ScriptDirectory dir(Files{{"main.as", "_d 0,0:x = \"a\" * 2\n"}});
    ProgramRun run(kvotooltest::toolCommand("kvorun.exe", "--channel " + front.channel + " " +
                                                              quoted(dir.file("main.as"))),
                   "");
    EXPECT_EQ(run.finish(), 1u);
    EXPECT_NE(run.output().find("(1): a number is needed here"), std::string::npos) << run.output();
}

// What the plug-in tells of a debuggee's exception: the state and position, and the
// exception's name and address.
struct ExceptionReport {
    KvoLineStatus line{};
    std::string name, address;
    int32_t result = KVO_NOTHING;
};

ExceptionReport reportOf(FrontEnd& front) {
    ExceptionReport r;
    r.line = front.status();
    char name[KVO_EXCEPTION_NAME_BUFFER] = "", address[KVO_EXCEPTION_ADDRESS_BUFFER] = "";
    r.result = front.plugin.GetExceptionInfo(name, 0, 0, address);
    r.name = name;
    r.address = address;
    return r;
}

void expectSame(const ExceptionReport& a, const ExceptionReport& b, const char* when) {
    EXPECT_EQ(a.line.state, b.line.state) << when;
    EXPECT_EQ(a.line.file, b.line.file) << when;
    EXPECT_EQ(a.line.line, b.line.line) << when;
    EXPECT_EQ(a.result, b.result) << when;
    EXPECT_EQ(a.name, b.name) << when;
    EXPECT_EQ(a.address, b.address) << when;
}

const char kDividing[] = "_d 0,0:a = 7 : b = 0\n"
                         "_d 0,1:c = a / b\n"
                         "_d 0,2:mes \"not reached\"\n";

// One run of kDividing under the launcher: what the plug-in reports once the exception is
// recorded, and after the host has ended; with the flag, what the host answers in between.
struct DivisionRun {
    ExceptionReport atException, atEnd;
    DWORD exitCode = STILL_ACTIVE;
    Fields reason, a, b;
};

DivisionRun runDivision(bool stopAtErrors) {
    DivisionRun out;
    FrontEnd front(stopAtErrors ? "fault_stop" : "fault_plain", stopAtErrors);
    EXPECT_TRUE(front.ok());
    if (stopAtErrors) front.publish({KVO_ACTIONS_SCRIPT_ERRORS, {}});
    ScriptDirectory dir(Files{{"main.as", kDividing}});
    EXPECT_TRUE(front.launch(dir.file("main.as")));
    kvodbg::HostProcess host;
    host.find("kvorun.exe");
    EXPECT_TRUE(waitUntil([&] { return front.status().state == KVO_STATE_EXCEPTION; }));
    out.atException = reportOf(front);
    if (stopAtErrors) {
        const HWND window = hostWindow(host);
        // The state reads "exception" throughout; the host says when it holds the script.
        kvotools::InspectAnswer reason;
        EXPECT_TRUE(waitUntil([&] {
            reason = ask(window, KVO_INSPECT_STOP_REASON);
            return reason.status == KVO_INSPECT_OK;
        })) << "status "
            << reason.status;
        out.reason = reason.fields;
        out.a = ask(window, KVO_INSPECT_EVALUATE, {"a"}).fields;
        out.b = ask(window, KVO_INSPECT_EVALUATE, {"b"}).fields;
        expectSame(reportOf(front), out.atException, "while the host holds the script");
        EXPECT_EQ(front.plugin.ResumeApp(0, 0, 0, 0), KVO_OK);
    }
    if (host.handle() && WaitForSingleObject(host.handle(), 2 * kPatienceMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(host.handle(), &out.exitCode);
    // The launcher records the exception's last chance before the process goes.
    out.atEnd = reportOf(front);
    return out;
}

TEST(KvorunActions, ADivisionByZeroStopsWithTheValuesOfThatMomentAndEndsAsBefore) {
    const DivisionRun plain = runDivision(false);
    EXPECT_EQ(plain.atException.line.state, KVO_STATE_EXCEPTION);
    EXPECT_EQ(plain.atException.line.line, 1);
    EXPECT_EQ(plain.atException.name, "Divide By Zero");
    EXPECT_EQ(plain.exitCode, static_cast<DWORD>(EXCEPTION_INT_DIVIDE_BY_ZERO));

    const DivisionRun stopped = runDivision(true);
    ASSERT_EQ(stopped.reason.size(), 3u);
    EXPECT_EQ(stopped.reason[0], "exception");
    EXPECT_EQ(stopped.reason[1], "");
    EXPECT_EQ(stopped.reason[2],
              "division by zero (exception 0xc0000094 at " + plain.atException.address + ")");
    EXPECT_EQ(stopped.a, (Fields{"int", "", "7"}));
    EXPECT_EQ(stopped.b, (Fields{"int", "", "0"}));
    expectSame(stopped.atException, plain.atException, "once the exception is recorded");
    expectSame(stopped.atEnd, plain.atEnd, "after the host has ended");
    EXPECT_EQ(stopped.exitCode, plain.exitCode);
}

} // namespace
