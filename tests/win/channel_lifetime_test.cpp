// The channel's kernel objects and block as the front-end and the debuggee see them, with
// the two module states of two copies of the plug-in, and child processes where another
// process must hold an object.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "channel/channel_name.h"
#include "fresh_block.h"
#include "kvo_library.h"
#include "message_box_watcher.h"
#include "test_support.h"

using kvotest::BlockView;
using kvotest::ChildProcess;
using kvotest::KvoLibrary;
using kvotest::NamedEvent;

namespace {

// The box text is compared byte for byte; written as escapes, it does not depend on the encoding
// this source is saved or compiled in.
const char kOpenFailureText[] =
    "\x83\x66\x83\x6F\x83\x62\x83\x4F\x83\x60\x83\x83\x83\x93\x83\x6C\x83\x8B\x82\xCC"
    "\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD\x81\x42";
const char kOpenFailureTitle[] = "\x83\x47\x83\x89\x81\x5B\x20\x2D\x20kvodebug.ovx";

// The prefixes come from the plug-in's own header, so the tests reach exactly the objects the
// library creates.
std::string mutexName(const std::string& channel) {
    return kvo::kMutexNamePrefix + channel;
}
std::string mappingName(const std::string& channel) {
    return kvo::kMappingNamePrefix + channel;
}

// Child: holds the channel's mutex (created by name) until told to let go.
KVO_CHILD_MODE(hold_mutex) {
    // FALSE leaves the mutex unowned: the child keeps only a handle to it, which is enough to keep
    // the name in existence.
    HANDLE m = CreateMutexA(nullptr, FALSE, mutexName(args.at(0)).c_str());
    NamedEvent(args.at(1)).set();
    NamedEvent(args.at(2)).wait();
    CloseHandle(m);
    return 0;
}

// Child: opens the channel as a debuggee and keeps it until told to close.
KVO_CHILD_MODE(debuggee_holds_channel) {
    // A failed open returns 1 before the ready event is set, and a failed close returns 2, so the
    // parent can tell from the exit code which half went wrong.
    KvoLibrary lib(kvotest::kDebuggeeDll);
    if (lib.OpenDebugChannel(0, args.at(0).c_str(), 0, 0) != KVO_OK) return 1;
    NamedEvent(args.at(1)).set();
    NamedEvent(args.at(2)).wait();
    return lib.CloseDebugChannel(0, 0, 0, 0) == KVO_OK ? 0 : 2;
}

TEST(ChannelLifetime, FreshLibraryHasNothingOpen) {
    KvoLibrary lib;
    EXPECT_EQ(KVO_NO_CHANNEL, lib.CloseDebugChannel(0, 0, 0, 0));
    EXPECT_EQ(KVO_NO_LAUNCHER, lib.CloseDebugHandle(0, 0, 0, 0));
    KvoLineStatus status{7, 7, 7};
    EXPECT_EQ(KVO_NO_CHANNEL, lib.GetCurrentLine(&status, 0, 0, 0));
    // Starts non-empty, so the empty string afterwards proves that the failing call itself wrote
    // the terminator.
    char list[8] = "garbage";
    EXPECT_EQ(KVO_NO_OUTPUT_DIR, lib.DBEncode(list, "main.as", 0, 0)) << "no output directory yet";
    EXPECT_STREQ("", list);
}

// Slots an export does not read may hold anything.
TEST(ChannelLifetime, UnusedSlotsChangeNothing) {
    KvoLibrary front;
    KvoLibrary debuggee(kvotest::kDebuggeeDll);
    const std::string name = kvotest::uniqueChannelName("slots");
    // The first, third and fourth arguments are junk here; only the name in the second slot
    // matters to the call.
    ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0x1234, name.c_str(), -1, INT32_MIN));
    ASSERT_EQ(KVO_OK, debuggee.OpenDebugChannel(-7, name.c_str(), 0x7FFFFFFF, 99));
    BlockView view(name);
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(KVO_OK, debuggee.Debug(3, 9, 0xDEAD, -1));
    EXPECT_EQ(3, view->currentFile);
    EXPECT_EQ(9, view->currentLine);
    EXPECT_EQ(KVO_OK, front.SetBreakPoint(4, 3, 10, -99));
    EXPECT_EQ(1, view->breakPoints[4].enabled);
    EXPECT_EQ(KVO_OK, debuggee.CloseDebugChannel(5, 6, 7, 8));
    EXPECT_EQ(KVO_OK, front.CloseDebugChannel(-1, -1, -1, -1));
}

TEST(ChannelLifetime, GeneratedNameIsTheTickCountInDecimal) {
    KvoLibrary lib;
    char name[12];
    // The fill makes a missing terminator visible: parsing would stop at an 'x' instead of at the
    // NUL.
    memset(name, 'x', sizeof name);
    const DWORD before = GetTickCount();
    EXPECT_EQ(KVO_OK, lib.GenerateChannelName(name, 0, 0, 0));
    const DWORD after = GetTickCount();
    char* end = nullptr;
    // Parsing in 64 bits and then narrowing accepts the tick count printed signed or unsigned:
    // "-1" and "4294967295" both become 0xFFFFFFFF. The longest signed form, "-2147483648", takes
    // 11 characters and so fills the 12 bytes with its NUL.
    const long long value = strtoll(name, &end, 10);
    EXPECT_EQ('\0', *end);
    const DWORD tick = static_cast<DWORD>(value);
    // The two readings bracket the call; equality is allowed because the counter may not advance
    // between them.
    EXPECT_LE(before, tick);
    EXPECT_GE(after, tick);
}

TEST(ChannelLifetime, CreateInitialisesTheBlockAndDebuggeeSeesIt) {
    KvoLibrary front;
    KvoLibrary debuggee(kvotest::kDebuggeeDll);
    const std::string name = kvotest::uniqueChannelName("create");
    ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, name.c_str(), 0, 0));
    BlockView view(name);
    ASSERT_TRUE(view.ok());
    EXPECT_TRUE(kvotest::isFreshBlock(*view));

    ASSERT_EQ(KVO_OK, debuggee.OpenDebugChannel(0, name.c_str(), 0, 0));
    // A second create or open in a process with a channel open changes nothing.
    view->currentLine = 42;
    // A create that initialised the block again would put currentLine back to -1, so the 42 read
    // below shows that it was left alone.
    EXPECT_EQ(KVO_ALREADY_OPEN, front.CreateDebugChannel(0, name.c_str(), 0, 0));
    // A different name is refused too: what counts is that this copy of the plug-in has a channel
    // open, not which one.
    EXPECT_EQ(KVO_ALREADY_OPEN, front.CreateDebugChannel(0, "another", 0, 0));
    EXPECT_EQ(42, view->currentLine);
    // KVO_ALREADY_OPEN and KVO_OPEN_FAILED are both 1, so the return value cannot tell the two
    // outcomes apart; the absence of a message box does.
    kvotest::MessageBoxWatcher watcher;
    // A box is modal: a call that showed one returns only after the watcher has seen and
    // dismissed it, so the watcher's record is complete as soon as the call returns.
    EXPECT_EQ(KVO_ALREADY_OPEN, debuggee.OpenDebugChannel(0, name.c_str(), 0, 0));
    EXPECT_TRUE(watcher.stop().empty()) << "no message for an already open channel";

    EXPECT_EQ(KVO_OK, debuggee.CloseDebugChannel(0, 0, 0, 0));
    EXPECT_EQ(KVO_NO_CHANNEL, debuggee.CloseDebugChannel(0, 0, 0, 0));
    EXPECT_EQ(KVO_OK, front.CloseDebugChannel(0, 0, 0, 0));
    EXPECT_EQ(KVO_NO_CHANNEL, front.CloseDebugChannel(0, 0, 0, 0));
}

// Runs both closing orders: pass 0 closes the debuggee first, pass 1 the front-end. The first
// close must clear active in the shared block, yet leave the other side able to close normally
// with KVO_OK.
TEST(ChannelLifetime, EitherSideClosingLeavesTheOtherAWorkingViewWithActiveZero) {
    for (int frontClosesFirst = 0; frontClosesFirst < 2; ++frontClosesFirst) {
        KvoLibrary front;
        KvoLibrary debuggee(kvotest::kDebuggeeDll);
        const std::string name = kvotest::uniqueChannelName("close");
        ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, name.c_str(), 0, 0));
        ASSERT_EQ(KVO_OK, debuggee.OpenDebugChannel(0, name.c_str(), 0, 0));
        BlockView view(name);
        ASSERT_TRUE(view.ok());
        KvoLibrary& first = frontClosesFirst ? front : debuggee;
        KvoLibrary& second = frontClosesFirst ? debuggee : front;
        EXPECT_EQ(KVO_OK, first.CloseDebugChannel(0, 0, 0, 0));
        EXPECT_EQ(0, view->active);
        view->currentFile = 7; // the block lives on while anyone holds it
        EXPECT_EQ(7, view->currentFile);
        EXPECT_EQ(KVO_OK, second.CloseDebugChannel(0, 0, 0, 0));
        // Still readable after both sides have closed, because the test's own view keeps the
        // memory mapped.
        EXPECT_EQ(0, view->active);
    }
}

// The child makes only the mutex, never the shared memory, and does not own it. The refusal
// therefore rests on the name already existing, not on the lock being taken.
TEST(ChannelLifetime, NameWhoseMutexAnotherProcessHoldsIsRefused) {
    KvoLibrary front;
    const std::string name = kvotest::uniqueChannelName("held");
    const std::string ready = name + "-ready", done = name + "-done";
    // Both events are constructed before the child starts, and their names derive from the unique
    // channel name, so parallel runs do not signal each other.
    NamedEvent readyEvent(ready), doneEvent(done);
    ChildProcess child("hold_mutex", {name, ready, done});
    ASSERT_TRUE(readyEvent.wait());
    EXPECT_EQ(KVO_NAME_IN_USE, front.CreateDebugChannel(0, name.c_str(), 0, 0));
    EXPECT_EQ(KVO_NO_CHANNEL, front.CloseDebugChannel(0, 0, 0, 0)) << "no channel after -2";
    // The refused creation must not leave the library stuck: the same instance can go on to create
    // a channel under another name.
    const std::string fresh = kvotest::uniqueChannelName("fresh");
    EXPECT_EQ(KVO_OK, front.CreateDebugChannel(0, fresh.c_str(), 0, 0));
    EXPECT_EQ(KVO_OK, front.CloseDebugChannel(0, 0, 0, 0));
    doneEvent.set();
    EXPECT_EQ(0u, child.wait());
}

// A kernel object's name lasts until its last handle closes. After the front-end's close the
// child's handles still keep the name in use, so the next create is refused until the child has
// let go.
TEST(ChannelLifetime, SameNameAgainOnlyOnceTheDebuggeeHasLetGo) {
    KvoLibrary front;
    const std::string name = kvotest::uniqueChannelName("again");
    const std::string ready = name + "-ready", done = name + "-done";
    NamedEvent readyEvent(ready), doneEvent(done);

    ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, name.c_str(), 0, 0));
    ChildProcess child("debuggee_holds_channel", {name, ready, done});
    ASSERT_TRUE(readyEvent.wait());
    EXPECT_EQ(KVO_OK, front.CloseDebugChannel(0, 0, 0, 0));
    EXPECT_EQ(KVO_NAME_IN_USE, front.CreateDebugChannel(0, name.c_str(), 0, 0))
        << "debuggee still holds it";
    doneEvent.set();
    // Waits for the process to end, not just for the event to be set, so its handles are certainly
    // gone before the name is tried again. Exit code 0 also confirms that the child's own close
    // succeeded.
    ASSERT_EQ(0u, child.wait());
    EXPECT_EQ(KVO_OK, front.CreateDebugChannel(0, name.c_str(), 0, 0));
    BlockView view(name);
    ASSERT_TRUE(view.ok());
    EXPECT_TRUE(kvotest::isFreshBlock(*view));
    EXPECT_EQ(KVO_OK, front.CloseDebugChannel(0, 0, 0, 0));
}

TEST(ChannelLifetime, ExistingMappingWithoutMutexIsTakenOverAndReset) {
    KvoLibrary front;
    const std::string name = kvotest::uniqueChannelName("takeover");
    // Stands for shared memory left under the channel's name with no mutex beside it.
    // INVALID_HANDLE_VALUE backs it with the paging file, as no disk file is involved.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(kvo::DebugChannelBlock), mappingName(name).c_str());
    ASSERT_NE(nullptr, mapping);
    void* raw = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(nullptr, raw);
    // Dirties the whole block, so one that was adopted without being reset would not pass as
    // fresh.
    memset(raw, 0x5C, sizeof(kvo::DebugChannelBlock));
    ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, name.c_str(), 0, 0));
    // Reads through the test's own earlier view, which proves that the front-end took over this
    // very mapping and initialised it in place.
    EXPECT_TRUE(kvotest::isFreshBlock(*static_cast<kvo::DebugChannelBlock*>(raw)));
    EXPECT_EQ(KVO_OK, front.CloseDebugChannel(0, 0, 0, 0));
    UnmapViewOfFile(raw);
    CloseHandle(mapping);
}

// A kernel object of another kind under one of the channel's names makes the platform refuse
// that name outright: the creation fails and nothing of it stays open.
TEST(ChannelLifetime, CreationRefusedByThePlatformLeavesNoChannel) {
    // onMutexName chooses which of the two names is blocked, and with it the step of the creation
    // that fails.
    struct Case {
        const char* what;
        bool onMutexName;
        int32_t expected;
    };
    const Case cases[] = {
        {"mutex refused outright", true, KVO_NAME_IN_USE},
        {"shared memory refused", false, KVO_MAPPING_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KvoLibrary front;
        const std::string name = kvotest::uniqueChannelName("refused");
        const std::string blocked = c.onMutexName ? mutexName(name) : mappingName(name);
        // Events, mutexes and file mappings share one namespace on Windows, so an event under the
        // name makes creating either of the others fail instead of opening it.
        HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, blocked.c_str());
        ASSERT_NE(nullptr, squatter);
        EXPECT_EQ(c.expected, front.CreateDebugChannel(0, name.c_str(), 0, 0));
        EXPECT_EQ(KVO_NO_CHANNEL, front.CloseDebugChannel(0, 0, 0, 0)) << "no channel is left open";
        // Checked only when the mapping was blocked; in the other case the mutex name belongs to
        // the event, and opening it as a mutex would fail regardless.
        if (!c.onMutexName) {
            HANDLE m = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexName(name).c_str());
            EXPECT_EQ(nullptr, m) << "the mutex was closed again";
            if (m) CloseHandle(m);
        }
        // The event has to go first, since its handle is what keeps the name blocked.
        CloseHandle(squatter);
        // Once the name is free the same channel can be made.
        EXPECT_EQ(KVO_OK, front.CreateDebugChannel(0, name.c_str(), 0, 0));
        EXPECT_EQ(KVO_OK, front.CloseDebugChannel(0, 0, 0, 0));
    }
}

TEST(ChannelLifetime, NameOf228BytesWorksAndLongerIsRefused) {
    KvoLibrary front;
    KvoLibrary debuggee(kvotest::kDebuggeeDll);
    std::string longest = kvotest::uniqueChannelName("long");
    // Pads the unique name to exactly 228 bytes, keeping its start so that it stays unique.
    longest.resize(228, 'L');
    ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, longest.c_str(), 0, 0));
    EXPECT_EQ(KVO_OK, debuggee.OpenDebugChannel(0, longest.c_str(), 0, 0));
    BlockView view(longest);
    EXPECT_TRUE(view.ok());
    EXPECT_EQ(KVO_OK, debuggee.CloseDebugChannel(0, 0, 0, 0));
    EXPECT_EQ(KVO_OK, front.CloseDebugChannel(0, 0, 0, 0));

    std::string tooLong = longest + "X";
    // A name of 229 bytes gets the same code as a name in use.
    EXPECT_EQ(KVO_NAME_IN_USE, front.CreateDebugChannel(0, tooLong.c_str(), 0, 0));
    EXPECT_EQ(KVO_NO_CHANNEL, front.CloseDebugChannel(0, 0, 0, 0));
    // Equals the name used above, whose channel both sides have closed; a mutex found here would
    // mean the long name had been cut to 228 bytes and used.
    std::string truncated = tooLong.substr(0, 228);
    HANDLE m = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexName(truncated).c_str());
    EXPECT_EQ(nullptr, m) << "nothing created under a cut name";
    if (m) CloseHandle(m);

    kvotest::MessageBoxWatcher watcher;
    EXPECT_EQ(KVO_OPEN_FAILED, debuggee.OpenDebugChannel(0, tooLong.c_str(), 0, 0));
    EXPECT_EQ(1u, watcher.stop().size());
    EXPECT_EQ(KVO_NO_CHANNEL, debuggee.CloseDebugChannel(0, 0, 0, 0));
}

TEST(ChannelLifetime, OpenFailureShowsTheErrorBoxEveryTime) {
    KvoLibrary debuggee(kvotest::kDebuggeeDll);
    const std::string name = kvotest::uniqueChannelName("nobody");
    kvotest::MessageBoxWatcher watcher;
    // The second failure must show its own box, and must not be taken for an already open channel,
    // which returns the same number without a message. Two boxes for two calls settle both points.
    EXPECT_EQ(KVO_OPEN_FAILED, debuggee.OpenDebugChannel(0, name.c_str(), 0, 0));
    EXPECT_EQ(KVO_OPEN_FAILED, debuggee.OpenDebugChannel(0, name.c_str(), 0, 0));
    const auto boxes = watcher.stop();
    // Stops the test on a wrong count, so the loop cannot pass by having no boxes to check.
    ASSERT_EQ(2u, boxes.size());
    for (const auto& box : boxes) {
        EXPECT_EQ(kOpenFailureTitle, box.title);
        EXPECT_EQ(kOpenFailureText, box.text);
        EXPECT_TRUE(box.errorIcon);
        EXPECT_TRUE(box.okOnly);
    }
    EXPECT_EQ(KVO_NO_CHANNEL, debuggee.CloseDebugChannel(0, 0, 0, 0))
        << "no channel after the failure";
}

TEST(ChannelLifetime, OpenWithTheMutexButNoSharedMemoryFails) {
    KvoLibrary debuggee(kvotest::kDebuggeeDll);
    const std::string name = kvotest::uniqueChannelName("halfmade");
    // Only half of a channel exists: the mutex can be found but there is no shared memory. The
    // open must fail with the same box as for an unknown name and keep nothing open.
    HANDLE m = CreateMutexA(nullptr, FALSE, mutexName(name).c_str());
    ASSERT_NE(nullptr, m);
    kvotest::MessageBoxWatcher watcher;
    EXPECT_EQ(KVO_OPEN_FAILED, debuggee.OpenDebugChannel(0, name.c_str(), 0, 0));
    const auto boxes = watcher.stop();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(kOpenFailureText, boxes[0].text);
    EXPECT_EQ(KVO_NO_CHANNEL, debuggee.CloseDebugChannel(0, 0, 0, 0));
    CloseHandle(m);
}

} // namespace
