// The launcher as the front-end drives it: DebugExec starts this test program again as the
// debuggee in a child mode, under the launcher's debug-event loop. Each debuggee tells the
// test what it did and saw through a small shared report (its process id, the exception
// record its own handler received), so the test can hold the block's copy of the event
// against what the debuggee itself was given.
#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "channel/channel_name.h"
#include "channel_fixture.h"
#include "fresh_block.h"
#include "kvo_library.h"
#include "test_support.h"

using kvotest::KvoLibrary;
using kvotest::NamedEvent;
using kvotest::waitUntil;

namespace {

constexpr DWORD kRaisedCode = 0xE0001234u; // an application's own exception code
constexpr DWORD kSecondRaisedCode = 0xE0005678u;
// A debuggee left alone ends by itself after this, so that none outlives a test program
// that was killed. Every bound the tests wait with lies well below it: a debuggee that a
// lost request leaves running is found out by the wait, not by its own end.
constexpr DWORD kChildLifetimeMs = 3 * kvotest::kPatienceMs;

// What a debuggee reports to the test. Lives in a named mapping that the test creates.
struct ChildReport {
    volatile LONG processId;
    volatile LONG threadId;     // the thread whose exception the handler saw first
    volatile LONG handlerCalls; // exceptions of interest the handler saw
    volatile LONG heartbeat;    // counts up while the debuggee runs on
    volatile LONG grandchildExit;
    EXCEPTION_RECORD record; // the first exception as the debuggee's handler saw it
};

std::string reportName(const std::string& tag) {
    return tag + "-report";
}
std::string eventName(const std::string& tag, const char* what) {
    return tag + "-" + what;
}

// The named events of one debuggee's handshakes. Both sides hold all of them from before
// the debuggee starts to its end (the test from its Debuggee object on, the debuggee from
// its first look at its report), so no set() is lost to an event that nobody held yet.
struct Handshake {
    explicit Handshake(const std::string& tag)
        : seen(eventName(tag, "seen")), go(eventName(tag, "go")), held(eventName(tag, "held")),
          grandchild(eventName(tag, "grandchild")) {}
    NamedEvent seen;       // the debuggee's handler has run
    NamedEvent go;         // the test lets the debuggee go on
    NamedEvent held;       // a debuggee thread holds the channel lock
    NamedEvent grandchild; // the process the debuggee started has ended
};

// ---- the debuggee's side -------------------------------------------------------------

ChildReport* gReport = nullptr;
bool gHandlerStalls = false;  // the handler waits for "go" and lets the exception go on
Handshake* gEvents = nullptr; // held until the debuggee's end

ChildReport* openReport(const std::string& tag) {
    gEvents = new Handshake(tag); // before the report: the test waits on that first
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, reportName(tag).c_str());
    if (mapping == nullptr) return nullptr;
    auto report = static_cast<ChildReport*>(
        MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ChildReport)));
    if (report != nullptr) report->processId = static_cast<LONG>(GetCurrentProcessId());
    gReport = report;
    return report;
}

LONG CALLBACK reportingHandler(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (code != kRaisedCode && code != kSecondRaisedCode && code != EXCEPTION_ACCESS_VIOLATION &&
        (code & 0xF0000000u) != 0xC0000000u)
        return EXCEPTION_CONTINUE_SEARCH;
    if (InterlockedIncrement(&gReport->handlerCalls) == 1) {
        gReport->record = *pointers->ExceptionRecord;
        gReport->threadId = static_cast<LONG>(GetCurrentThreadId());
    }
    if (gHandlerStalls) {
        gEvents->seen.set();
        gEvents->go.wait();
        return EXCEPTION_CONTINUE_SEARCH;
    }
    return EXCEPTION_CONTINUE_EXECUTION; // raised with RaiseException: it simply returns
}

// Runs on, counting heartbeats, until killed or its lifetime is over.
int runOn() {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kChildLifetimeMs) {
        InterlockedIncrement(&gReport->heartbeat);
        Sleep(5);
    }
    return 0;
}

void raise(DWORD code) {
    const ULONG_PTR parameters[2] = {0x11111111u, 0xABCDEF01u};
    RaiseException(code, 0, 2, parameters);
}

KVO_CHILD_MODE(exit_now) {
    return openReport(args.at(0)) != nullptr ? 0 : 1;
}

KVO_CHILD_MODE(run) {
    if (openReport(args.at(0)) == nullptr) return 1;
    return runOn();
}

// Raises each code given (hex), handles it itself, then runs on.
KVO_CHILD_MODE(raise) {
    if (openReport(args.at(0)) == nullptr) return 1;
    AddVectoredExceptionHandler(1, reportingHandler);
    for (size_t i = 1; i < args.size(); ++i)
        raise(strtoul(args[i].c_str(), nullptr, 16));
    gEvents->seen.set();
    return runOn();
}

// Writes through a null pointer; its handler lets the fault go on, so nobody handles it.
KVO_CHILD_MODE(fault) {
    if (openReport(args.at(0)) == nullptr) return 1;
    gHandlerStalls = true;
    AddVectoredExceptionHandler(1, reportingHandler);
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}

// Loads a library and lets it go again.
KVO_CHILD_MODE(load_library) {
    if (openReport(args.at(0)) == nullptr) return 1;
    HMODULE module = LoadLibraryA(args.at(1).c_str());
    if (module == nullptr) return 2;
    FreeLibrary(module);
    return 0;
}

// Waits for "go", then raises an exception that it handles, then runs on. The launcher
// serves a debug event only in a pass that found no thread message, so a "seen" after "go"
// also says that the launcher has taken every message posted to it before.
KVO_CHILD_MODE(raise_on_go) {
    if (openReport(args.at(0)) == nullptr) return 1;
    AddVectoredExceptionHandler(1, reportingHandler);
    if (!gEvents->go.wait()) return 2;
    raise(kRaisedCode);
    gEvents->seen.set();
    return runOn();
}

KVO_CHILD_MODE(fault_quietly) {
    (void)args;
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}

// Starts a process that faults, waits for its end, then raises one exception of its own.
KVO_CHILD_MODE(spawn_faulting) {
    if (openReport(args.at(0)) == nullptr) return 1;
    std::string cmd = kvotest::childCommandLine("fault_quietly");
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 2;
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(pi.hProcess, kvotest::kPatienceMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 97);
    gReport->grandchildExit = static_cast<LONG>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    gEvents->grandchild.set();
    gEvents->go.wait();
    AddVectoredExceptionHandler(1, reportingHandler);
    raise(kSecondRaisedCode);
    gEvents->seen.set();
    return runOn();
}

// One thread takes the channel lock and keeps it while the main thread raises an exception
// that it handles. On "go" the holder either releases the lock or ends without releasing.
struct Holder {
    HANDLE mutex;
    bool abandon;
};

DWORD WINAPI holdLock(void* argument) {
    auto holder = static_cast<Holder*>(argument);
    WaitForSingleObject(holder->mutex, kvotest::kPatienceMs);
    gEvents->held.set();
    gEvents->go.wait();
    if (!holder->abandon) ReleaseMutex(holder->mutex);
    return 0;
}

KVO_CHILD_MODE(hold_lock) {
    if (openReport(args.at(0)) == nullptr) return 1;
    Holder holder{OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE,
                             (std::string(kvo::kMutexNamePrefix) + args.at(1)).c_str()),
                  args.at(2) == "abandon"};
    if (holder.mutex == nullptr) return 2;
    HANDLE thread = CreateThread(nullptr, 0, holdLock, &holder, 0, nullptr);
    if (!gEvents->held.wait()) return 3;
    AddVectoredExceptionHandler(1, reportingHandler);
    raise(kRaisedCode);
    gEvents->seen.set();
    WaitForSingleObject(thread, 2 * kvotest::kPatienceMs);
    CloseHandle(thread);
    return runOn();
}

// ---- the front-end's side ------------------------------------------------------------

// Ids of this process's threads.
std::vector<DWORD> threadIdsOfThisProcess() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

int threadsOfThisProcess() {
    return static_cast<int>(threadIdsOfThisProcess().size());
}

// One debuggee as the test sees it: its report, its events, and its process once it has
// reported in. A debuggee still running when the test ends is killed.
class Debuggee {
  public:
    Debuggee() : tag_(kvotest::uniqueChannelName("debuggee")), events_(tag_) {
        mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(ChildReport), reportName(tag_).c_str());
        report_ = static_cast<ChildReport*>(
            MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ChildReport)));
        memset(report_, 0, sizeof *report_);
    }
    ~Debuggee() {
        kill();
        if (process_ != nullptr) CloseHandle(process_);
        UnmapViewOfFile(report_);
        CloseHandle(mapping_);
    }
    Debuggee(const Debuggee&) = delete;
    Debuggee& operator=(const Debuggee&) = delete;

    std::string commandLine(const char* mode, const std::vector<std::string>& args = {}) const {
        std::vector<std::string> all(1, tag_);
        for (const std::string& arg : args)
            all.push_back(arg);
        return kvotest::childCommandLine(mode, all);
    }
    const std::string& tag() const { return tag_; }
    Handshake& events() { return events_; }
    ChildReport& report() const { return *report_; }

    // Waits until the debuggee has reported its process id, and opens the process.
    bool reportedIn(DWORD timeoutMs = kvotest::kPatienceMs) {
        if (process_ != nullptr) return true;
        if (!waitUntil([&] { return report_->processId != 0; }, timeoutMs)) return false;
        process_ = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE,
                               static_cast<DWORD>(report_->processId));
        return process_ != nullptr;
    }
    bool endsWithin(DWORD timeoutMs) const {
        return process_ != nullptr && WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0;
    }
    DWORD exitCode() const {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process_, &code);
        return code;
    }
    void kill() {
        if (process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 99);
            WaitForSingleObject(process_, kvotest::kPatienceMs);
        }
    }

  private:
    std::string tag_;
    Handshake events_;
    HANDLE mapping_ = nullptr;
    ChildReport* report_ = nullptr;
    HANDLE process_ = nullptr;
};

// CloseDebugHandle with a bound: it is called on a thread of its own, and a call that has
// not returned in time counts as hung. The test then kills the debuggee, whose exit ends
// the loop, so that the call can return before the library is unloaded.
struct CloseCall {
    KvoSlotsFn close;
    int32_t result;
};

DWORD WINAPI callClose(void* argument) {
    auto call = static_cast<CloseCall*>(argument);
    call->result = call->close(0, 0, 0, 0);
    return 0;
}

constexpr int32_t kCloseHung = 1000; // no result code has this value

// The result of CloseDebugHandle, or kCloseHung when it did not return within timeoutMs.
int32_t closeWithin(KvoLibrary& lib, Debuggee& debuggee, DWORD timeoutMs = kvotest::kPatienceMs) {
    CloseCall call{lib.CloseDebugHandle, kCloseHung};
    HANDLE thread = CreateThread(nullptr, 0, callClose, &call, 0, nullptr);
    int32_t result = kCloseHung;
    if (WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0) {
        result = call.result;
    } else {
        debuggee.kill();
        WaitForSingleObject(thread, kvotest::kPatienceMs);
    }
    CloseHandle(thread);
    return result;
}

uint32_t recordWord(const kvo::DebugChannelBlock& block, int offset) {
    uint32_t value;
    memcpy(&value, block.lastDebugEvent + offset, sizeof value);
    return value;
}

std::string addressText(const void* address) {
    char text[16];
    snprintf(text, sizeof text, "0x%08x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(address)));
    return text;
}

// The block's record is the exception event as the platform delivered it: what the
// debuggee's own handler received, framed by the event code and the ids.
void expectRecordedAsDelivered(const kvo::DebugChannelBlock& block, const ChildReport& report,
                               uint32_t firstChance) {
    EXCEPTION_DEBUG_INFO info;
    DEBUG_EVENT event;
    memcpy(&event, block.lastDebugEvent, sizeof event);
    EXPECT_EQ(static_cast<DWORD>(EXCEPTION_DEBUG_EVENT), event.dwDebugEventCode);
    EXPECT_EQ(static_cast<DWORD>(report.processId), event.dwProcessId);
    EXPECT_EQ(static_cast<DWORD>(report.threadId), event.dwThreadId);
    info = event.u.Exception;
    const EXCEPTION_RECORD& seen = report.record;
    EXPECT_EQ(seen.ExceptionCode, info.ExceptionRecord.ExceptionCode);
    EXPECT_EQ(seen.ExceptionFlags, info.ExceptionRecord.ExceptionFlags);
    EXPECT_EQ(seen.ExceptionAddress, info.ExceptionRecord.ExceptionAddress);
    EXPECT_EQ(seen.NumberParameters, info.ExceptionRecord.NumberParameters);
    for (DWORD i = 0; i < seen.NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i)
        EXPECT_EQ(seen.ExceptionInformation[i], info.ExceptionRecord.ExceptionInformation[i])
            << "parameter " << i;
    EXPECT_EQ(firstChance, info.dwFirstChance);
    // The raw offsets the report reads.
    EXPECT_EQ(seen.ExceptionCode, recordWord(block, kvo::kEventExceptionCodeOffset));
    EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(seen.ExceptionAddress)),
              recordWord(block, kvo::kEventExceptionAddressOffset));
    EXPECT_EQ(firstChance, recordWord(block, kvo::kEventFirstChanceOffset));
}

struct Report {
    int32_t result;
    std::string name;
    std::string address;
};

Report exceptionReport(KvoLibrary& lib) {
    char name[32];
    char address[32];
    memset(name, '#', sizeof name);
    memset(address, '#', sizeof address);
    name[sizeof name - 1] = address[sizeof address - 1] = '\0';
    const int32_t result = lib.GetExceptionInfo(name, 0, 0, address);
    return {result, name, address};
}

const char kUntouched[] = "###############################";

// The front-end's channel (see channel_fixture.h) and one debuggee process.
class Launcher : public kvotest::ChannelTest {
  protected:
    Launcher() : ChannelTest("launcher") {}
    void TearDown() override {
        // KVO_NO_LAUNCHER when the test has already closed it; a hung close fails the test.
        EXPECT_NE(kCloseHung, closeWithin(front, debuggee));
        ChannelTest::TearDown();
    }
    int32_t state() {
        KvoLineStatus status{};
        return front.GetCurrentLine(&status, 0, 0, 0) == KVO_OK ? status.state : -100;
    }
    int32_t launch(const std::string& commandLine) {
        return front.DebugExec(0, commandLine.c_str(), 0, 0);
    }

    Debuggee debuggee;
};

TEST_F(Launcher, CreationThatFailsHoldsNoLauncher) {
    const char* const commandLines[] = {"\"C:\\no\\such\\directory\\program.exe\"",
                                        "kvotest-no-such-program-anywhere", ""};
    for (const char* commandLine : commandLines) {
        EXPECT_EQ(KVO_LAUNCH_FAILED, launch(commandLine)) << "[" << commandLine << "]";
        EXPECT_EQ(KVO_NO_LAUNCHER, front.CloseDebugHandle(0, 0, 0, 0)) << "[" << commandLine << "]";
    }
    // The place is free again: a real program starts.
    ASSERT_EQ(KVO_OK, launch(debuggee.commandLine("exit_now")));
    ASSERT_TRUE(debuggee.reportedIn());
    EXPECT_TRUE(debuggee.endsWithin(kvotest::kPatienceMs));
    EXPECT_EQ(KVO_OK, front.CloseDebugHandle(0, 0, 0, 0));
    EXPECT_EQ(KVO_NO_LAUNCHER, front.CloseDebugHandle(0, 0, 0, 0));
}

TEST_F(Launcher, DebuggeeThatEndsByItselfKeepsThePlaceUntilClosed) {
    const int threadsBefore = threadsOfThisProcess();
    ASSERT_EQ(KVO_OK, launch(debuggee.commandLine("exit_now")));
    ASSERT_TRUE(debuggee.reportedIn());
    ASSERT_TRUE(debuggee.endsWithin(kvotest::kPatienceMs));
    EXPECT_EQ(0u, debuggee.exitCode());
    // Its exit ended the loop: the launcher thread goes away without being asked.
    EXPECT_TRUE(waitUntil([&] { return threadsOfThisProcess() == threadsBefore; }))
        << "threads before " << threadsBefore << ", now " << threadsOfThisProcess();

    // The start-up breakpoint, and everything else of a clean run, is never recorded.
    EXPECT_EQ(KVO_STATE_RUNNING, state());
    EXPECT_TRUE(kvotest::isFreshBlock(*block));
    EXPECT_EQ(KVO_NO_EXCEPTION, exceptionReport(front).result);

    Debuggee other;
    EXPECT_EQ(KVO_LAUNCHER_BUSY, launch(other.commandLine("exit_now")));
    EXPECT_EQ(KVO_LAUNCHER_BUSY, launch(other.commandLine("exit_now")));
    EXPECT_EQ(KVO_OK, front.CloseDebugHandle(0, 0, 0, 0));
    EXPECT_EQ(KVO_NO_LAUNCHER, front.CloseDebugHandle(0, 0, 0, 0));
    EXPECT_EQ(0, other.report().processId) << "a refused DebugExec started nothing";
}

TEST_F(Launcher, SecondDebugExecIsRefusedAndCloseEndsTheRunningDebuggee) {
    ASSERT_EQ(KVO_OK, launch(debuggee.commandLine("run")));
    ASSERT_TRUE(debuggee.reportedIn());

    Debuggee other;
    EXPECT_EQ(KVO_LAUNCHER_BUSY, launch(other.commandLine("exit_now")));
    // Beats counted after the refusal: the first debuggee ran on past it.
    const LONG beat = debuggee.report().heartbeat;
    EXPECT_TRUE(waitUntil([&] { return debuggee.report().heartbeat > beat + 3; }))
        << "the first debuggee runs on";
    EXPECT_FALSE(debuggee.endsWithin(0)) << "the first debuggee runs on";
    EXPECT_EQ(0, other.report().processId);

    EXPECT_EQ(KVO_OK, closeWithin(front, debuggee));
    EXPECT_TRUE(debuggee.endsWithin(kvotest::kPatienceMs))
        << "the debuggee does not outlive the launcher";
    EXPECT_EQ(KVO_NO_LAUNCHER, front.CloseDebugHandle(0, 0, 0, 0));
    EXPECT_EQ(0, block->exceptionCaught);
}

TEST_F(Launcher, QuitRequestRightAfterDebugExecIsNotLost) {
    for (int round = 0; round < 3; ++round) {
        Debuggee each;
        ASSERT_EQ(KVO_OK, launch(each.commandLine("run"))) << "round " << round;
        // A lost request would leave the close waiting for the debuggee's own end, which
        // lies beyond this bound: it shows as a hung close.
        EXPECT_EQ(KVO_OK, closeWithin(front, each)) << "round " << round;
        if (each.reportedIn(0)) {
            EXPECT_TRUE(each.endsWithin(kvotest::kPatienceMs)) << "round " << round;
        }
    }
}

TEST_F(Launcher, ThreadMessagesOtherThanQuitAreDropped) {
    const std::vector<DWORD> before = threadIdsOfThisProcess();
    ASSERT_EQ(KVO_OK, launch(debuggee.commandLine("raise_on_go")));
    ASSERT_TRUE(debuggee.reportedIn());
    std::vector<DWORD> launchers;
    for (DWORD id : threadIdsOfThisProcess())
        if (std::find(before.begin(), before.end(), id) == before.end()) launchers.push_back(id);
    ASSERT_EQ(1u, launchers.size()) << "one new thread: the launcher";

    const UINT messages[] = {WM_NULL, WM_USER, WM_USER + 77, WM_CLOSE, WM_DESTROY, WM_TIMER};
    for (UINT message : messages)
        EXPECT_TRUE(PostThreadMessageA(launchers[0], message, 1, 2)) << message;
    // The debuggee's exception is served only once the launcher has taken those messages;
    // a loop that had ended on one would have taken the debuggee with it.
    debuggee.events().go.set();
    ASSERT_TRUE(debuggee.events().seen.wait()) << "the loop no longer serves the debuggee";
    EXPECT_EQ(1, block->exceptionCaught);
    EXPECT_FALSE(debuggee.endsWithin(0));
    EXPECT_EQ(KVO_OK, closeWithin(front, debuggee));
    EXPECT_TRUE(debuggee.endsWithin(kvotest::kPatienceMs));
}

// The image files of the debuggee's program and of a library it loads come with the
// process-creation and library-load events as open handles; once the launch is closed
// neither file is held open, so both can be deleted.
TEST_F(Launcher, ImageFilesAreNotHeldOpen) {
    const std::string stem =
        kvotest::programDirectory() + "launcher_image_" + std::to_string(GetCurrentProcessId());
    const std::string program = stem + ".exe";
    const std::string library = stem + ".ovx";
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    ASSERT_TRUE(CopyFileA(self, program.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((kvotest::programDirectory() + kvotest::kFrontEndDll).c_str(),
                          library.c_str(), FALSE));

    ASSERT_EQ(KVO_OK, launch("\"" + program + "\" --child load_library \"" + debuggee.tag() +
                             "\" \"" + library + "\""));
    ASSERT_TRUE(debuggee.reportedIn());
    ASSERT_TRUE(debuggee.endsWithin(kvotest::kPatienceMs));
    EXPECT_EQ(0u, debuggee.exitCode()) << "the debuggee loaded the library";
    EXPECT_EQ(KVO_OK, closeWithin(front, debuggee));
    EXPECT_TRUE(DeleteFileA(program.c_str())) << "error " << GetLastError();
    EXPECT_TRUE(DeleteFileA(library.c_str())) << "error " << GetLastError();
}

TEST_F(Launcher, HandledExceptionIsRecordedAndTheDebuggeeGoesOn) {
    char code[16];
    snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(kRaisedCode));
    ASSERT_EQ(KVO_OK, launch(debuggee.commandLine("raise", {code})));
    ASSERT_TRUE(debuggee.reportedIn());
    ASSERT_TRUE(debuggee.events().seen.wait());

    // Recorded before the event was continued, so before the handler could run.
    EXPECT_EQ(1, block->exceptionCaught);
    EXPECT_EQ(KVO_STATE_EXCEPTION, state());
    expectRecordedAsDelivered(*block, debuggee.report(), 1);

    const LONG beat = debuggee.report().heartbeat;
    EXPECT_TRUE(waitUntil([&] { return debuggee.report().heartbeat > beat + 3; }))
        << "the debuggee runs on";
    EXPECT_FALSE(debuggee.endsWithin(0));
    const Report report = exceptionReport(front);
    EXPECT_EQ(KVO_OK, report.result);
    EXPECT_EQ("General Exception", report.name);
    EXPECT_EQ(addressText(debuggee.report().record.ExceptionAddress), report.address);
    EXPECT_EQ(KVO_OK, closeWithin(front, debuggee));
    EXPECT_TRUE(debuggee.endsWithin(kvotest::kPatienceMs));
}

TEST_F(Launcher, UnhandledFaultIsRecordedTwiceAndItsExitEndsTheLoop) {
    const int threadsBefore = threadsOfThisProcess();
    ASSERT_EQ(KVO_OK, launch(debuggee.commandLine("fault")));
    ASSERT_TRUE(debuggee.reportedIn());
    // The debuggee's handler holds on to the first chance until told to go on.
    ASSERT_TRUE(debuggee.events().seen.wait());
    EXPECT_EQ(1, block->exceptionCaught);
    expectRecordedAsDelivered(*block, debuggee.report(), 1);
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, debuggee.report().record.ExceptionCode);
    Report report = exceptionReport(front);
    EXPECT_EQ(KVO_OK, report.result);
    EXPECT_EQ("Access Violation", report.name);
    const std::string address = addressText(debuggee.report().record.ExceptionAddress);
    EXPECT_EQ(address, report.address);

    debuggee.events().go.set();
    ASSERT_TRUE(debuggee.endsWithin(kvotest::kPatienceMs));
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, debuggee.exitCode());
    // The second chance replaced the first: the same exception, first-chance flag 0.
    expectRecordedAsDelivered(*block, debuggee.report(), 0);
    report = exceptionReport(front);
    EXPECT_EQ("Access Violation", report.name);
    EXPECT_EQ(address, report.address);

    EXPECT_TRUE(waitUntil([&] { return threadsOfThisProcess() == threadsBefore; }))
        << "the exit ends the loop; threads before " << threadsBefore << ", now "
        << threadsOfThisProcess();
    EXPECT_EQ(KVO_OK, front.CloseDebugHandle(0, 0, 0, 0));
}

TEST_F(Launcher, ExceptionReportFollowsTheChannel) {
    KvoLibrary other(kvotest::kDebuggeeDll); // a module state with no channel open
    Report report = exceptionReport(other);
    EXPECT_EQ(KVO_NO_CHANNEL, report.result) << "no channel in this module state";
    EXPECT_EQ(kUntouched, report.name);
    EXPECT_EQ(kUntouched, report.address);

    report = exceptionReport(front);
    EXPECT_EQ(KVO_NO_EXCEPTION, report.result) << "nothing recorded yet";
    EXPECT_EQ(kUntouched, report.name);
    EXPECT_EQ(kUntouched, report.address);

    // Two exceptions: the report is of the later one.
    ASSERT_EQ(KVO_OK, launch(debuggee.commandLine("raise", {"c0000094", "c00000fd"})));
    ASSERT_TRUE(debuggee.events().seen.wait());
    EXPECT_EQ(2, debuggee.report().handlerCalls);
    report = exceptionReport(front);
    EXPECT_EQ(KVO_OK, report.result);
    EXPECT_EQ("Stack Overflow", report.name);
    EXPECT_EQ(10u, report.address.size());
    EXPECT_EQ(0u, report.address.find("0x"));
    EXPECT_EQ(std::string::npos, report.address.find_first_not_of("0123456789abcdefx"));
    EXPECT_EQ(0xC00000FDu, recordWord(*block, kvo::kEventExceptionCodeOffset));
    for (int repeat = 0; repeat < 3; ++repeat) {
        const Report again = exceptionReport(front);
        EXPECT_EQ(report.result, again.result);
        EXPECT_EQ(report.name, again.name);
        EXPECT_EQ(report.address, again.address);
    }
    EXPECT_EQ(1, block->exceptionCaught) << "reading changes nothing";

    EXPECT_EQ(KVO_OK, closeWithin(front, debuggee));
    ASSERT_EQ(KVO_OK, front.CloseDebugChannel(0, 0, 0, 0));
    report = exceptionReport(front);
    EXPECT_EQ(KVO_NO_CHANNEL, report.result) << "after the front-end's own close";
    EXPECT_EQ(kUntouched, report.name);
    EXPECT_EQ(kUntouched, report.address);
    ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, channel.c_str(), 0, 0));
    report = exceptionReport(front);
    EXPECT_EQ(KVO_NO_EXCEPTION, report.result) << "a new block has nothing recorded";
    EXPECT_EQ(kUntouched, report.name);
}

TEST_F(Launcher, ProcessesTheDebuggeeStartsAreNeitherRecordedNorEndTheLoop) {
    ASSERT_EQ(KVO_OK, launch(debuggee.commandLine("spawn_faulting")));
    ASSERT_TRUE(debuggee.reportedIn());
    ASSERT_TRUE(debuggee.events().grandchild.wait());
    // Handed back unhandled, the fault ends that process instead of re-running for ever.
    EXPECT_EQ(static_cast<LONG>(EXCEPTION_ACCESS_VIOLATION), debuggee.report().grandchildExit);
    EXPECT_EQ(0, block->exceptionCaught);
    EXPECT_EQ(KVO_STATE_RUNNING, state());

    // The loop still serves the debuggee after that process's exit.
    debuggee.events().go.set();
    ASSERT_TRUE(debuggee.events().seen.wait());
    EXPECT_EQ(1, block->exceptionCaught);
    expectRecordedAsDelivered(*block, debuggee.report(), 1);
    EXPECT_EQ(kSecondRaisedCode, recordWord(*block, kvo::kEventExceptionCodeOffset));
}

// A debuggee thread holds the channel lock while another thread's exception is out. The
// event is continued without the record; the record follows once the lock is free, whether
// the holder releases it or ends holding it (the lock then comes abandoned).
TEST_F(Launcher, LockHeldByTheDebuggeeDelaysTheRecordWithoutDeadlock) {
    const char* const ways[] = {"release", "abandon"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        Debuggee each;
        ASSERT_EQ(KVO_OK, launch(each.commandLine("hold_lock", {channel, way})));
        ASSERT_TRUE(each.reportedIn());
        // The handler ran, so the event was continued while the lock was held.
        ASSERT_TRUE(each.events().seen.wait()) << "deadlocked on the held lock";
        EXPECT_EQ(0, block->exceptionCaught);

        each.events().go.set();
        EXPECT_TRUE(waitUntil([&] { return block->exceptionCaught == 1; }));
        expectRecordedAsDelivered(*block, each.report(), 1);
        // The launcher let go of the lock after recording, an abandoned one included.
        HANDLE mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE,
                                  (std::string(kvo::kMutexNamePrefix) + channel).c_str());
        ASSERT_NE(nullptr, mutex);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, kvotest::kPatienceMs))
            << "the lock stays taken";
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        const Report report = exceptionReport(front); // takes the lock: it is free again
        EXPECT_EQ(KVO_OK, report.result);
        EXPECT_EQ(addressText(each.report().record.ExceptionAddress), report.address);
        EXPECT_EQ(KVO_OK, closeWithin(front, each));
        EXPECT_TRUE(each.endsWithin(kvotest::kPatienceMs));

        ASSERT_EQ(KVO_OK, front.CloseDebugChannel(0, 0, 0, 0));
        ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, channel.c_str(), 0, 0));
    }
}

// Without a channel (none created, or one already closed and unmapped) an exception has no
// block to go into: it is continued as usual and the front-end is unharmed.
TEST(LauncherWithoutChannel, ExceptionIsContinuedAndNotRecorded) {
    const bool closedBefore[] = {false, true};
    for (bool closed : closedBefore) {
        SCOPED_TRACE(closed ? "channel closed" : "no channel");
        KvoLibrary lib;
        if (closed) {
            const std::string channel = kvotest::uniqueChannelName("closed");
            ASSERT_EQ(KVO_OK, lib.CreateDebugChannel(0, channel.c_str(), 0, 0));
            ASSERT_EQ(KVO_OK, lib.CloseDebugChannel(0, 0, 0, 0));
        }
        Debuggee debuggee;
        ASSERT_EQ(KVO_OK,
                  lib.DebugExec(0, debuggee.commandLine("raise", {"c0000005"}).c_str(), 0, 0));
        ASSERT_TRUE(debuggee.events().seen.wait());
        EXPECT_EQ(1, debuggee.report().handlerCalls);
        EXPECT_EQ(KVO_NO_CHANNEL, exceptionReport(lib).result);
        EXPECT_EQ(KVO_OK, closeWithin(lib, debuggee));
    }
}

} // namespace
