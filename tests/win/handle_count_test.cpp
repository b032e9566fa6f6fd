// The library keeps no handle it does not need: over a few hundred cycles of each kind of
// work, the failing paths included, the front-end process's handle count stays where it was.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "channel/channel_name.h"
#include "kvo_library.h"
#include "message_box_watcher.h"
#include "test_support.h"

using kvotest::kPatienceMs;
using kvotest::KvoLibrary;

namespace {

// The process's open handles. Wine's GetProcessHandleCount answers 0 (a stub), so where it
// does, the handle table is walked instead: every value that names an open handle counts.
// Handle values are multiples of 4 and the table hands out the lowest free one, so the
// values of a test program stay far below the bound.
DWORD handleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
    for (uintptr_t value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

// Child: says who it is through the named mapping, then ends by itself.
KVO_CHILD_MODE(report_and_exit) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, args.at(0).c_str());
    if (mapping == nullptr) return 1;
    auto id = static_cast<volatile LONG*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4));
    *id = static_cast<LONG>(GetCurrentProcessId());
    return 0;
}

// Child: runs until killed (by the end of its launcher) or for a minute.
KVO_CHILD_MODE(run_on) {
    (void)args;
    Sleep(60000);
    return 0;
}

void writeFile(const std::string& path, const char* text) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(h, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(h);
}

class HandleCount : public ::testing::Test {
  protected:
    // Runs cycle a few times first (the platform sets some things up on first use), then
    // `cycles` times; the handles it added over those.
    DWORD growth(int cycles, const std::function<void()>& cycle) {
        for (int i = 0; i < 3 && !HasFailure(); ++i)
            cycle();
        const DWORD before = handleCount();
        EXPECT_NE(0u, before) << "no handles counted";
        for (int i = 0; i < cycles && !HasFailure(); ++i)
            cycle();
        return handleCount() - before;
    }
    void expectFlat(int cycles, const std::function<void()>& cycle) {
        EXPECT_EQ(0u, growth(cycles, cycle)) << "handles added over " << cycles << " cycles";
    }

    KvoLibrary lib;
};

TEST_F(HandleCount, ChannelsCreatedAndClosedAlsoWhereTheyFail) {
    const std::string taken = kvotest::uniqueChannelName("taken");
    HANDLE takenMutex = CreateMutexA(nullptr, FALSE, (kvo::kMutexNamePrefix + taken).c_str());
    ASSERT_NE(nullptr, takenMutex);
    const std::string tooLong(KVO_CHANNEL_NAME_MAX + 1, 'n');
    KvoLibrary debuggee(kvotest::kDebuggeeDll);
    expectFlat(300, [&] {
        const std::string channel = kvotest::uniqueChannelName("count");
        ASSERT_EQ(KVO_OK, lib.CreateDebugChannel(0, channel.c_str(), 0, 0));
        ASSERT_EQ(KVO_ALREADY_OPEN, lib.CreateDebugChannel(0, channel.c_str(), 0, 0));
        ASSERT_EQ(KVO_OK, debuggee.OpenDebugChannel(0, channel.c_str(), 0, 0));
        ASSERT_EQ(KVO_OK, debuggee.CloseDebugChannel(0, 0, 0, 0));
        ASSERT_EQ(KVO_OK, lib.CloseDebugChannel(0, 0, 0, 0));
        ASSERT_EQ(KVO_NO_CHANNEL, lib.CloseDebugChannel(0, 0, 0, 0));
        ASSERT_EQ(KVO_NAME_IN_USE, lib.CreateDebugChannel(0, taken.c_str(), 0, 0));
        ASSERT_EQ(KVO_NAME_IN_USE, lib.CreateDebugChannel(0, tooLong.c_str(), 0, 0));
    });
    CloseHandle(takenMutex);
}

// Both ways an open fails after its message box: no mutex of the name, and a mutex without
// its shared memory (the mutex handle already taken must be given back).
TEST_F(HandleCount, OpensThatFail) {
    const std::string missing = kvotest::uniqueChannelName("missing");
    const std::string halfMade = kvotest::uniqueChannelName("half");
    HANDLE loneMutex = CreateMutexA(nullptr, FALSE, (kvo::kMutexNamePrefix + halfMade).c_str());
    ASSERT_NE(nullptr, loneMutex);
    kvotest::MessageBoxWatcher watcher; // dismisses each box
    KvoLibrary debuggee(kvotest::kDebuggeeDll);
    expectFlat(30, [&] {
        ASSERT_EQ(KVO_OPEN_FAILED, debuggee.OpenDebugChannel(0, missing.c_str(), 0, 0));
        ASSERT_EQ(KVO_OPEN_FAILED, debuggee.OpenDebugChannel(0, halfMade.c_str(), 0, 0));
    });
    EXPECT_EQ(2u * 33, watcher.stop().size()) << "one box per failed open";
    CloseHandle(loneMutex);
}

TEST_F(HandleCount, EncodingRunsThatSucceedAndFail) {
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string root =
        std::string(temp) + "kvocount-" + std::to_string(GetCurrentProcessId());
    const std::string out = root + "\\out";
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(out.c_str(), nullptr));
    writeFile(root + "\\main.as", "a = 1\r\n#include \"util.as\"\r\nmes a\r\n");
    writeFile(root + "\\util.as", "*util\r\nreturn\r\n");
    writeFile(root + "\\broken.as", "#include \"missing.as\"\r\n");
    ASSERT_EQ(KVO_OK, lib.DBOutDir(0, out.c_str(), 0, 0));
    const std::string main = root + "\\main.as";
    const std::string broken = root + "\\broken.as";
    expectFlat(300, [&] {
        char list[KVO_FILE_LIST_BUFFER];
        ASSERT_EQ(KVO_OK, lib.DBEncode(list, main.c_str(), 0, 0));
        ASSERT_EQ(KVO_ENCODE_FAILED, lib.DBEncode(list, broken.c_str(), 0, 0));
    });
    for (const char* name : {"000.ds", "000.as", "001.ds", "001.as"})
        DeleteFileA((out + "\\" + name).c_str());
    RemoveDirectoryA(out.c_str());
    for (const char* name : {"main.as", "util.as", "broken.as"})
        DeleteFileA((root + "\\" + name).c_str());
    RemoveDirectoryA(root.c_str());
}

// What the platform itself keeps of one debugged process, measured with a plain debugger of
// the test's own that does what the launcher does: start the program under DEBUG_PROCESS on a
// thread of its own, close the image file handles that come with events, continue every
// event, end after the program's exit (or, as a quit request does, right after its creation),
// and close the creation's handles. Windows closes the process and thread handles that come
// with the creation event when the exit event is continued; Wine keeps them, so there the
// platform's share is not zero.
struct ReferenceRun {
    std::string commandLine;
    bool untilExit;
};

DWORD WINAPI referenceDebugger(void* argument) {
    auto run = static_cast<ReferenceRun*>(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::string commandLine = run->commandLine;
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE,
                        DEBUG_PROCESS | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &info))
        return 1;
    DEBUG_EVENT event;
    while (WaitForDebugEvent(&event, kPatienceMs)) {
        HANDLE file = nullptr;
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT)
            file = event.u.CreateProcessInfo.hFile;
        else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT)
            file = event.u.LoadDll.hFile;
        if (file != nullptr && file != INVALID_HANDLE_VALUE) CloseHandle(file);
        const bool fault = event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                           event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId,
                           fault ? DBG_EXCEPTION_NOT_HANDLED : DBG_CONTINUE);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
        if (!run->untilExit && event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) break;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 0; // ending the thread ends a program it still debugs
}

void runReference(const std::string& commandLine, bool untilExit) {
    ReferenceRun run{commandLine, untilExit};
    HANDLE thread = CreateThread(nullptr, 0, referenceDebugger, &run, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, kPatienceMs));
    CloseHandle(thread);
}

// Launches that end in the two ways a launcher ends, and one that fails. The library may
// keep no more handles than the platform keeps of the same debugged processes.
TEST_F(HandleCount, LaunchesClosedWhileRunningEndedByThemselvesAndFailed) {
    const std::string channel = kvotest::uniqueChannelName("launches");
    ASSERT_EQ(KVO_OK, lib.CreateDebugChannel(0, channel.c_str(), 0, 0));
    const std::string idName = channel + "-id";
    HANDLE idMapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, idName.c_str());
    auto id = static_cast<volatile LONG*>(MapViewOfFile(idMapping, FILE_MAP_ALL_ACCESS, 0, 0, 4));
    ASSERT_NE(nullptr, id);
    const std::string running = kvotest::childCommandLine("run_on");
    const std::string ending = kvotest::childCommandLine("report_and_exit", {idName});
    constexpr int kCycles = 30;

    // Closed while it runs: the quit request ends the launcher and the debuggee with it.
    const DWORD platformQuit = growth(kCycles, [&] { runReference(running, false); });
    const DWORD libraryQuit = growth(kCycles, [&] {
        ASSERT_EQ(KVO_OK, lib.DebugExec(0, running.c_str(), 0, 0));
        ASSERT_EQ(KVO_OK, lib.CloseDebugHandle(0, 0, 0, 0));
    });
    EXPECT_LE(libraryQuit, platformQuit) << "closed while running, " << kCycles << " cycles";

    // Ends by itself before the launcher is closed.
    const DWORD platformExit = growth(kCycles, [&] { runReference(ending, true); });
    const DWORD libraryExit = growth(kCycles, [&] {
        *id = 0;
        ASSERT_EQ(KVO_OK, lib.DebugExec(0, ending.c_str(), 0, 0));
        ASSERT_TRUE(kvotest::waitUntil([&] { return *id != 0; }));
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(*id));
        ASSERT_NE(nullptr, process);
        const DWORD ended = WaitForSingleObject(process, kPatienceMs);
        CloseHandle(process);
        ASSERT_EQ(WAIT_OBJECT_0, ended);
        ASSERT_EQ(KVO_OK, lib.CloseDebugHandle(0, 0, 0, 0));
    });
    EXPECT_LE(libraryExit, platformExit) << "ended by itself, " << kCycles << " cycles";

    expectFlat(kCycles, [&] {
        ASSERT_EQ(KVO_LAUNCH_FAILED, lib.DebugExec(0, "kvotest-no-such-program", 0, 0));
    });
    UnmapViewOfFile(const_cast<LONG*>(id));
    CloseHandle(idMapping);
    lib.CloseDebugChannel(0, 0, 0, 0);
}

} // namespace
