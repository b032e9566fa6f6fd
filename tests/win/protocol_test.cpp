// The debugging protocol from end to end: the front-end's run control and breakpoint table
// against a debuggee that reports lines, with the two module states of two copies of the
// plug-in on two threads, and once across two processes.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "channel_fixture.h"
#include "debuggee_thread.h"
#include "kvo_library.h"
#include "test_support.h"

using kvotest::BlockView;
using kvotest::DebuggeeThread;
using kvotest::describe;
using kvotest::KvoLibrary;
using kvotest::lineStatus;
using kvotest::waitForStatus;
using kvotest::waitUntil;

namespace {

// The front-end's channel and at most one debuggee thread (see channel_fixture.h).
class Protocol : public kvotest::DebuggeeChannelTest {
  protected:
    Protocol() : DebuggeeChannelTest("proto") {}
};

TEST(ProtocolWithoutChannel, EveryFrontEndExportSaysNoChannelAndPresetsItsOutput) {
    KvoLibrary lib;
    // The fields start at 5, so reading -1 afterwards proves that the refused call wrote them
    // itself.
    KvoLineStatus status{5, 5, 5};
    EXPECT_EQ(KVO_NO_CHANNEL, lib.GetCurrentLine(&status, 0, 0, 0));
    EXPECT_EQ(-1, status.state);
    EXPECT_EQ(-1, status.file);
    EXPECT_EQ(-1, status.line);
    EXPECT_EQ(KVO_NO_CHANNEL, lib.BreakApp(0, 0, 0, 0));
    EXPECT_EQ(KVO_NO_CHANNEL, lib.ResumeApp(0, 0, 0, 0));
    EXPECT_EQ(KVO_NO_CHANNEL, lib.StepInApp(0, 0, 0, 0));
    // The channel is checked before the slot index.
    const int32_t slots[] = {0, 256, -1};
    for (int32_t slot : slots) {
        // Made afresh for each slot, so the -1 values checked below cannot be left over from an
        // earlier round.
        KvoBreakPointSlot copy{5, 5, 5};
        EXPECT_EQ(KVO_NO_CHANNEL, lib.SetBreakPoint(slot, 1, 1, 0)) << slot;
        EXPECT_EQ(KVO_NO_CHANNEL, lib.GetBreakPoint(&copy, slot, 0, 0)) << slot;
        EXPECT_EQ(-1, copy.enabled);
        EXPECT_EQ(-1, copy.file);
        EXPECT_EQ(-1, copy.line);
        EXPECT_EQ(KVO_NO_CHANNEL, lib.DeleteBreakPoint(slot, 0, 0, 0)) << slot;
    }
    int32_t found = 5;
    EXPECT_EQ(KVO_NO_CHANNEL, lib.FindBreakPoint(&found, 1, 1, 0));
    EXPECT_EQ(-1, found);
    EXPECT_EQ(KVO_NO_CHANNEL, lib.ClearBreakPoint(0, 0, 0, 0));
}

TEST(ProtocolWithoutChannel, DebuggeeWithoutItsOwnChannelNeverTouchesTheBlock) {
    const std::string name = kvotest::uniqueChannelName("nochan");
    KvoLibrary front;
    ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, name.c_str(), 0, 0));
    BlockView view(name);
    ASSERT_TRUE(view.ok());
    view->breakRequest = 1; // would pause at once if the block were looked at
    // Written by the debuggee's thread and compared here after the join. Each element keeps the
    // result of one call in the script, in order.
    std::atomic<int> results[6];
    // The script runs on the second copy of the plug-in. The channel the front-end copy has open
    // above therefore does not count as this copy's own.
    DebuggeeThread debuggee([&](KvoLibrary& d) {
        results[0] = d.Debug(1, 1, 0, 0); // never opened: no block mapped at all
        results[1] = d.Break(0, 0, 0, 0);
        results[2] = d.OpenDebugChannel(0, name.c_str(), 0, 0);
        results[3] = d.CloseDebugChannel(0, 0, 0, 0);
        results[4] = d.Debug(2, 2, 0, 0); // closed: the view is unmapped
        results[5] = d.Break(0, 0, 0, 0);
    });
    ASSERT_TRUE(debuggee.join());
    const int expected[] = {KVO_OK, KVO_CHANNEL_INACTIVE, KVO_OK, KVO_OK,
                            KVO_OK, KVO_CHANNEL_INACTIVE};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], results[i].load()) << "call " << i;
    // The block still reads as a new channel does, with no position and running at 1. The request
    // is still pending too, so opening and closing alone do not consume it.
    EXPECT_EQ(-1, view->currentFile);
    EXPECT_EQ(-1, view->currentLine);
    EXPECT_EQ(1, view->running);
    EXPECT_EQ(1, view->breakRequest);
}

TEST_F(Protocol, NewChannelReadsRunningWithNoPositionAndCannotBeResumed) {
    const KvoLineStatus s = lineStatus(front);
    EXPECT_EQ(0, s.state);
    EXPECT_EQ(-1, s.file);
    EXPECT_EQ(-1, s.line);
    EXPECT_EQ(KVO_NOT_PAUSED, front.ResumeApp(0, 0, 0, 0));
    EXPECT_EQ(KVO_NOT_PAUSED, front.StepInApp(0, 0, 0, 0));
    // Both refusals come before any write. A signal left behind here could release a later pause
    // that nobody resumed.
    EXPECT_EQ(0, block->resumeSignal); // a refused resume writes nothing
    EXPECT_EQ(0, block->breakRequest);
    // A pause request needs no debuggee: it is stored in the block and waits there for a reported
    // line.
    EXPECT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    EXPECT_EQ(1, block->breakRequest);
}

TEST_F(Protocol, BreakPointTableThroughTheExports) {
    KvoBreakPointSlot copy{};
    ASSERT_EQ(KVO_OK, front.GetBreakPoint(&copy, 9, 0, 0));
    EXPECT_EQ(0, copy.enabled); // never set: 0, 0, 0
    EXPECT_EQ(0, copy.file);
    EXPECT_EQ(0, copy.line);

    EXPECT_EQ(KVO_OK, front.SetBreakPoint(5, 2, 10, 99));
    // A slot is three 32-bit fields, 12 bytes, so the table starts at 184 - 5 * 12 = 124. The
    // checks read the raw block to pin that layout as well as the export.
    EXPECT_EQ(1, block->breakPoints[5].enabled); // slot 5 is the block's bytes 184..195
    EXPECT_EQ(2, block->breakPoints[5].file);
    EXPECT_EQ(10, block->breakPoints[5].line);
    // A negative line frees the slot instead of storing -1. Only enabled changes, so the old
    // position 2:10 is still there to read back.
    EXPECT_EQ(KVO_OK, front.SetBreakPoint(5, 2, -1, 0));
    ASSERT_EQ(KVO_OK, front.GetBreakPoint(&copy, 5, 0, 0));
    EXPECT_EQ(0, copy.enabled);
    EXPECT_EQ(2, copy.file);
    EXPECT_EQ(10, copy.line);

    // 77 is neither a slot used here nor the "none" answer, so the -1 below must have been written
    // by the call.
    int32_t found = 77;
    EXPECT_EQ(KVO_OK, front.FindBreakPoint(&found, 2, 10, 0));
    EXPECT_EQ(-1, found); // free slots do not match
    // Slots 0 to 255 are all free at this point, and the search answers with the lowest one.
    EXPECT_EQ(KVO_OK, front.FindBreakPoint(&found, 3, -1, 0));
    EXPECT_EQ(0, found); // one negative index asks for a free slot

    // Out of range: -2 and no change anywhere.
    const kvo::DebugChannelBlock before = *block;
    // The first two values lie just outside the valid range 0 to 255, and the other two are the
    // extremes of the type.
    const int32_t bad[] = {256, -1, INT32_MIN, INT32_MAX};
    for (int32_t slot : bad) {
        KvoBreakPointSlot c{5, 5, 5};
        EXPECT_EQ(KVO_BAD_SLOT, front.SetBreakPoint(slot, 1, 1, 0)) << slot;
        EXPECT_EQ(KVO_BAD_SLOT, front.DeleteBreakPoint(slot, 0, 0, 0)) << slot;
        EXPECT_EQ(KVO_BAD_SLOT, front.GetBreakPoint(&c, slot, 0, 0)) << slot;
        EXPECT_EQ(-1, c.enabled);
        EXPECT_EQ(-1, c.file);
        EXPECT_EQ(-1, c.line);
    }
    // Comparing the whole block also catches a stray write outside the table. No debuggee runs in
    // this test, so nothing else changes the block in between.
    EXPECT_EQ(0, memcmp(&before, &*block, sizeof before));

    // Slot i gets position 1:i, so each position names exactly one slot and the search for 1:255
    // has to reach the last one.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(KVO_OK, front.SetBreakPoint(i, 1, i, 0));
    found = 77;
    EXPECT_EQ(KVO_OK, front.FindBreakPoint(&found, -1, -1, 0));
    EXPECT_EQ(-1, found); // all in force: 0, and no slot
    EXPECT_EQ(KVO_OK, front.FindBreakPoint(&found, 1, 255, 0));
    EXPECT_EQ(255, found);
    // Slot 200 becomes the only free one in a full table, so the next search, with a negative file
    // this time, can only answer 200.
    EXPECT_EQ(KVO_OK, front.DeleteBreakPoint(200, 0, 0, 0));
    EXPECT_EQ(KVO_OK, front.FindBreakPoint(&found, -5, 0, 0));
    EXPECT_EQ(200, found);
    // Clearing frees each slot but keeps its file and line, as deleting does. Slot 200, already
    // free, reads back the same way as the rest.
    EXPECT_EQ(KVO_OK, front.ClearBreakPoint(0, 0, 0, 0));
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(KVO_OK, front.GetBreakPoint(&copy, i, 0, 0));
        ASSERT_EQ(0, copy.enabled) << i;
        ASSERT_EQ(1, copy.file) << i;
        ASSERT_EQ(i, copy.line) << i;
    }
}

TEST_F(Protocol, EnabledBreakPointPausesUntilResumed) {
    ASSERT_EQ(KVO_OK, front.SetBreakPoint(0, 2, 5, 0));
    ASSERT_EQ(KVO_OK, front.SetBreakPoint(1, 2, 6, 0));
    ASSERT_EQ(KVO_OK, front.DeleteBreakPoint(1, 0, 0, 0)); // free: 2:6 must not pause
    std::atomic<int> done{0};
    kvotest::MessageProbe probe;
    startDebuggee([&](KvoLibrary& d) {
        // The probe's window has to belong to the thread that pauses. It is made before the
        // channel is opened, so it exists by the time the front-end sees the pause.
        kvotest::MessageProbe::Window probeWindow(probe);
        if (!openAsDebuggee(d)) return;
        for (int line = 3; line <= 7; ++line) {
            d.Debug(2, line, 0, 0);
            done = line;
        }
        d.CloseDebugChannel(0, 0, 0, 0);
    });
    ASSERT_TRUE(waitForStatus(front, 1, 2, 5)) << describe(lineStatus(front));
    // Without these five ticks the check of done below could pass merely because it came too
    // early, before a faulty loop had let go.
    ASSERT_TRUE(probe.heldThrough(5)) << "the pause loop did not go round";
    EXPECT_EQ(4, done.load()) << "the paused line returned before the resume";
    EXPECT_EQ(1, lineStatus(front).state);
    EXPECT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    // ResumeApp itself marks the debuggee as running, so the second call is refused even if the
    // paused thread has not woken yet.
    EXPECT_EQ(KVO_NOT_PAUSED, front.ResumeApp(0, 0, 0, 0)); // running from the moment it returned
    ASSERT_TRUE(waitUntil([&] { return done == 7; })) << describe(lineStatus(front));
    // State 2 is what the front-end reads once the debuggee has closed its side. The last line,
    // 2:7, stays as the position.
    EXPECT_TRUE(waitForStatus(front, 2, 2, 7)) << describe(lineStatus(front));
}

TEST_F(Protocol, PauseRequestAndStepStopAtTheNextReportedLine) {
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    startDebuggee([&](KvoLibrary& d) {
        if (!openAsDebuggee(d)) return;
        for (int line = 0; !stop; ++line) {
            d.Debug(1, line, 0, 0);
            done = line + 1;
        }
    });
    // More than 100 lines have gone by without a pause, so the stop that follows comes from the
    // request and not from the start of the run.
    ASSERT_TRUE(waitUntil([&] { return done > 100; }));
    ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return lineStatus(front).state == 1; }));
    // Where the request lands depends on timing, so the line is read once the debuggee is held,
    // and later positions are counted from it.
    const int32_t at = lineStatus(front).line;
    EXPECT_EQ(at, done.load()) << "Debug(1, " << at << ") returned while paused";
    EXPECT_EQ(0, block->breakRequest); // consumed by the pause

    {
        // Held, so that the step's next line cannot pause before the second call looks.
        kvotest::HeldChannelLock held(channel);
        ASSERT_TRUE(held.ok());
        EXPECT_EQ(KVO_OK, front.StepInApp(0, 0, 0, 0));
        EXPECT_EQ(KVO_NOT_PAUSED, front.StepInApp(0, 0, 0, 0))
            << "running from the moment it returned";
    }
    // The lock was released at the end of the block above, so the debuggee can now report at + 1,
    // where the step stops it.
    ASSERT_TRUE(waitForStatus(front, 1, 1, at + 1)) << describe(lineStatus(front));

    // A request made while paused survives the pause: the resume then acts as a step.
    EXPECT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    EXPECT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    ASSERT_TRUE(waitForStatus(front, 1, 1, at + 2)) << describe(lineStatus(front));

    // Set before the resume, so the loop ends as soon as the held call returns and reports no
    // further line.
    stop = true;
    EXPECT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    ASSERT_TRUE(debuggee->join());
    // The script ended without closing its channel, so the state stays 0 and does not become 2.
    EXPECT_EQ(0, lineStatus(front).state);
}

TEST_F(Protocol, SameLineInTwoSlotsPausesOnceAndStillPausesAfterOneIsDeleted) {
    // The higher slot is filled first, so the 3 found below shows that the search goes by slot
    // number and not by the order of setting.
    ASSERT_EQ(KVO_OK, front.SetBreakPoint(7, 4, 4, 0));
    ASSERT_EQ(KVO_OK, front.SetBreakPoint(3, 4, 4, 0));
    int32_t found = -5;
    ASSERT_EQ(KVO_OK, front.FindBreakPoint(&found, 4, 4, 0));
    EXPECT_EQ(3, found);
    std::atomic<int> done{0};
    std::atomic<bool> go{false};
    startDebuggee([&](KvoLibrary& d) {
        if (!openAsDebuggee(d)) return;
        const int first[] = {3, 4, 5};
        for (int line : first) {
            d.Debug(4, line, 0, 0);
            ++done;
        }
        // Holds the script between its two halves, so that slot 3 is surely deleted before 4:4 is
        // reported again.
        if (!waitUntil([&] { return go.load(); })) return;
        d.Debug(4, 4, 0, 0);
        ++done;
        d.Debug(4, 6, 0, 0);
        ++done;
    });
    ASSERT_TRUE(waitForStatus(front, 1, 4, 4));
    EXPECT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    // Three returned calls mean that 4:5 has gone by, so one resume was enough for both slots.
    ASSERT_TRUE(waitUntil([&] { return done == 3; }));
    EXPECT_EQ(0, lineStatus(front).state) << "a second pause at the same line";

    ASSERT_EQ(KVO_OK, front.DeleteBreakPoint(3, 0, 0, 0));
    ASSERT_EQ(KVO_OK, front.FindBreakPoint(&found, 4, 4, 0));
    EXPECT_EQ(7, found);
    go = true;
    ASSERT_TRUE(waitForStatus(front, 1, 4, 4)) << describe(lineStatus(front));
    EXPECT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return done == 5; }));
    // Slot 7 is still in force but matches only 4:4, so 4:6 runs through. The script never closes
    // its channel, hence state 0.
    EXPECT_TRUE(waitForStatus(front, 0, 4, 6));
}

TEST_F(Protocol, FrontEndClosingEndsThePauseAndLaterLinesAreNotRecorded) {
    // 99 marks a call that has not run yet.
    std::atomic<int> breakResult{99}, laterBreak{99};
    std::atomic<bool> afterPause{false};
    startDebuggee([&](KvoLibrary& d) {
        if (!openAsDebuggee(d)) return;
        d.Debug(6, 1, 0, 0);
        // No break point matches 6:1, so Debug records it and returns. The pause the front-end
        // sees at 6:1 is made by this call.
        breakResult = d.Break(0, 0, 0, 0); // the host's own call
        afterPause = true;
        d.Debug(6, 2, 0, 0);
        laterBreak = d.Break(0, 0, 0, 0);
        d.CloseDebugChannel(0, 0, 0, 0);
    });
    ASSERT_TRUE(waitForStatus(front, 1, 6, 1)) << describe(lineStatus(front));
    ASSERT_EQ(KVO_OK, front.SetBreakPoint(0, 6, 2, 0));
    ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    // No resume is sent: closing the front-end's side is the only thing that lets the script go
    // on, and the join proves that it did.
    ASSERT_EQ(KVO_OK, front.CloseDebugChannel(0, 0, 0, 0));
    ASSERT_TRUE(debuggee->join());
    EXPECT_EQ(KVO_OK, breakResult.load());
    EXPECT_EQ(KVO_CHANNEL_INACTIVE, laterBreak.load());
    EXPECT_TRUE(afterPause.load());
    // Read through the test's own mapping, since the front-end's copy has closed its channel.
    EXPECT_EQ(1, block->running);
    EXPECT_EQ(6, block->currentFile);
    EXPECT_EQ(1, block->currentLine); // 6:2 was neither recorded nor paused at
    // The request made during the pause is still there, because no later line looked at it.
    EXPECT_EQ(1, block->breakRequest);
    const KvoLineStatus closed = lineStatus(front); // the front-end has no channel now
    EXPECT_EQ(-1, closed.state);
    EXPECT_EQ(-1, closed.file);
    EXPECT_EQ(-1, closed.line);
    EXPECT_EQ(KVO_NO_CHANNEL, front.BreakApp(0, 0, 0, 0));
    EXPECT_EQ(KVO_NO_CHANNEL, front.ResumeApp(0, 0, 0, 0));
    EXPECT_EQ(KVO_NO_CHANNEL, front.StepInApp(0, 0, 0, 0));
}

TEST_F(Protocol, DebuggeeClosingShowsClosedWithTheLastPosition) {
    startDebuggee([&](KvoLibrary& d) {
        if (!openAsDebuggee(d)) return;
        d.Debug(3, 6, 0, 0);
        d.Debug(3, 7, 0, 0);
        d.CloseDebugChannel(0, 0, 0, 0);
    });
    ASSERT_TRUE(debuggee->join());
    // The join has already ordered the close before this check, so the timeout is 0.
    EXPECT_TRUE(waitForStatus(front, 2, 3, 7, 0)) << describe(lineStatus(front));
    // The front-end can still write requests and break points after the debuggee has gone, but
    // neither moves the state away from 2.
    EXPECT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
    EXPECT_EQ(KVO_OK, front.SetBreakPoint(1, 3, 8, 0));
    EXPECT_EQ(2, lineStatus(front).state);
}

TEST_F(Protocol, RecordedExceptionReadsAsStateThreeRunningOrPaused) {
    std::atomic<bool> stop{false};
    startDebuggee([&](KvoLibrary& d) {
        if (!openAsDebuggee(d)) return;
        // Line numbers repeat from 0 to 9, so a break point set at any moment is reached within
        // ten lines.
        for (int line = 0; !stop; ++line)
            d.Debug(8, line % 10, 0, 0);
    });
    ASSERT_TRUE(waitUntil([&] { return lineStatus(front).file == 8; }));
    block->exceptionCaught = 1; // as the launcher thread records it
    EXPECT_EQ(3, lineStatus(front).state);
    ASSERT_EQ(KVO_OK, front.SetBreakPoint(0, 8, 4, 0));
    // The status reads 3 whether running or paused, so only the raw running field can show that
    // the break point has hit.
    ASSERT_TRUE(waitUntil([&] { return kvo::loadShared(block->running) == 0; }));
    EXPECT_TRUE(waitForStatus(front, 3, 8, 4, 0)) << describe(lineStatus(front));
    // Clearing the table and setting stop come before the resume, so the released call is the last
    // one and nothing can hold the thread again.
    ASSERT_EQ(KVO_OK, front.ClearBreakPoint(0, 0, 0, 0));
    stop = true;
    EXPECT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0)); // still acts on `running`
    EXPECT_EQ(1, block->running);
    ASSERT_TRUE(debuggee->join());
    // The recorded exception still decides the state after the debuggee's thread has ended.
    EXPECT_EQ(3, lineStatus(front).state);
}

// Child: the debuggee as its own process, reporting lines 0:0 to 0:9 and closing.
KVO_CHILD_MODE(debuggee_lines) {
    // The channel's name comes as the first argument. The exit code tells the parent what failed:
    // 1 for the opening, 2 for the closing, 0 for neither.
    KvoLibrary lib(kvotest::kDebuggeeDll);
    if (lib.OpenDebugChannel(0, args.at(0).c_str(), 0, 0) != KVO_OK) return 1;
    for (int line = 0; line < 10; ++line)
        lib.Debug(0, line, 0, 0);
    return lib.CloseDebugChannel(0, 0, 0, 0) == KVO_OK ? 0 : 2;
}

TEST_F(Protocol, AcrossTwoProcessesBreakPointStepAndResume) {
    // Set before the child starts, since its ten lines could otherwise go by before the break
    // point was in the table.
    ASSERT_EQ(KVO_OK, front.SetBreakPoint(17, 0, 5, 0));
    kvotest::ChildProcess child("debuggee_lines", {channel});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(waitForStatus(front, 1, 0, 5)) << describe(lineStatus(front));
    // Nothing is set at 0:6, so a stop there can only come from the step.
    EXPECT_EQ(KVO_OK, front.StepInApp(0, 0, 0, 0));
    ASSERT_TRUE(waitForStatus(front, 1, 0, 6)) << describe(lineStatus(front));
    EXPECT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
    // The exit code is 0 only if the child both opened and closed the channel. Its close has
    // therefore happened before the last check, which needs no waiting.
    EXPECT_EQ(0u, child.wait());
    EXPECT_TRUE(waitForStatus(front, 2, 0, 9, 0)) << describe(lineStatus(front));
}

} // namespace
