// kvorun started with a --channel it cannot open. The plug-in's own open failure shows a
// message box, which on a machine without a desktop waits for ever; kvorun must find the
// channel missing itself, say so and end with exit code 3. A channel that exists must
// still be opened and closed as before.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/win32/plugin_loader.h"
#include "kvodebug.h"
#include "support/program_run.h"

namespace {

using kvotooltest::Files;
using kvotooltest::ProgramRun;
using kvotooltest::quoted;
using kvotooltest::ScriptDirectory;

struct RunResult {
    DWORD exitCode = STILL_ACTIVE; // STILL_ACTIVE: it did not end in time (and is killed)
    std::string output;            // standard output and standard error, CR dropped
};

// Runs kvorun.exe on a script of this text with the given arguments before it, its input
// empty, until it ends.
RunResult runKvorun(const std::string& arguments, const char* script) {
    ScriptDirectory dir(Files{{"main.as", script}});
    ProgramRun run(
        kvotooltest::toolCommand("kvorun.exe", arguments + " " + quoted(dir.file("main.as"))), "");
    EXPECT_TRUE(run.started());
    RunResult result;
    result.exitCode = run.finish();
    result.output = run.output();
    return result;
}

std::string channelName(const char* tag) {
    return std::string("kvorun_test_") + tag + "_" + std::to_string(GetCurrentProcessId());
}

// Which of the channel's two kernel objects the test leaves in place.
enum class Present { Nothing, MutexOnly, MappingOnly };

struct MissingCase {
    const char* what;
    std::string name;
    Present present;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.what;
}

class MissingChannel : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingChannel, EndsWithExitCode3AndAMessage) {
    const MissingCase& c = GetParam();
    // Half a channel, as a front-end that died while creating it would leave: the plug-in's
    // open fails on either half alone.
    HANDLE object = nullptr;
    if (c.present == Present::MutexOnly)
        object = CreateMutexA(nullptr, FALSE, (KVO_MUTEX_NAME_PREFIX + c.name).c_str());
    if (c.present == Present::MappingOnly)
        object = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                    (KVO_MAPPING_NAME_PREFIX + c.name).c_str());
    ASSERT_EQ(object != nullptr, c.present != Present::Nothing) << c.what;

    const RunResult run = runKvorun("--channel " + quoted(c.name), "mes \"the script ran\"\n");
    if (object) CloseHandle(object);

    EXPECT_EQ(run.exitCode, 3u) << c.what << "; its output:\n" << run.output;
    EXPECT_NE(run.output.find("kvorun: cannot open the debug channel '" + c.name + "'"),
              std::string::npos)
        << c.what << "; its output:\n"
        << run.output;
    EXPECT_EQ(run.output.find("the script ran"), std::string::npos) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Host, MissingChannel,
    ::testing::Values(MissingCase{"no channel of that name", channelName("none"), Present::Nothing},
                      MissingCase{"only its mutex", channelName("mutex"), Present::MutexOnly},
                      MissingCase{"only its shared memory", channelName("mapping"),
                                  Present::MappingOnly},
                      MissingCase{"a name longer than a channel's",
                                  std::string(KVO_CHANNEL_NAME_MAX + 1, 'n'), Present::Nothing}));

// The check must not refuse a real channel: the script runs with the channel open and
// closes it at the end, which the front-end reads as "closed by the debuggee".
TEST(Host, OpensAChannelThatExists) {
    HMODULE module = kvotools::loadPluginBesideProgram();
    ASSERT_NE(module, nullptr);
    KvoExports plugin;
    ASSERT_EQ(kvotools::resolveExports(module, plugin), nullptr);
    const std::string name = channelName("real");
    ASSERT_EQ(plugin.CreateDebugChannel(0, name.c_str(), 0, 0), KVO_OK);

    const RunResult run = runKvorun("--channel " + name, "_d 0,0:mes \"the script ran\"\n");
    KvoLineStatus status;
    plugin.GetCurrentLine(&status, 0, 0, 0);
    plugin.CloseDebugChannel(0, 0, 0, 0);
    FreeLibrary(module);

    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.output, "the script ran\n");
    EXPECT_EQ(status.state, KVO_STATE_CLOSED);
    EXPECT_EQ(status.file, 0);
    EXPECT_EQ(status.line, 0);
}

} // namespace
