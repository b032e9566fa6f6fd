// The protocol under load: the debuggee reports lines as fast as it can while the
// front-end sets and deletes breakpoints, pauses, steps and resumes until it has seen a few
// hundred pauses, and polls the status all the while. Every pause it sees must be explained
// by a breakpoint that was in force, a pause request or a step; none may be missed or stuck.
// "Missed" is counted in lines, not in time: the debuggee's k-th call reports line k mod
// kLines, so from the count of calls that have returned the test knows exactly which lines
// have run since a breakpoint was set or a request made, and none of them may be one that
// should have paused.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <random>
#include <set>
#include <string>

#include "debuggee_thread.h"
#include "kvo_library.h"
#include "test_support.h"

using kvotest::DebuggeeThread;
using kvotest::describe;
using kvotest::KvoLibrary;
using kvotest::lineStatus;
using kvotest::waitUntil;

namespace {

constexpr int kLines = 1024;         // the debuggee reports 0:0, 0:1, ... 0:1023, 0:0, ...
constexpr int kSlots = 4;            // the front-end works in the first few slots
constexpr long kPausesToSee = 300;   // the run ends once the front-end has seen this many
constexpr DWORD kRunBoundMs = 90000; // a run that has not got there by then is stuck

TEST(ProtocolStress, EveryPauseIsExplainedAndNoneIsMissedOrStuck) {
    const std::string name = kvotest::uniqueChannelName("stress");
    KvoLibrary front;
    ASSERT_EQ(KVO_OK, front.CreateDebugChannel(0, name.c_str(), 0, 0));
    kvotest::BlockView view(name);
    ASSERT_TRUE(view.ok());

    std::atomic<bool> stop{false};
    std::atomic<long> returned{0}; // Debug calls that have returned
    kvotest::MessageProbe probe;
    DebuggeeThread debuggee([&](KvoLibrary& d) {
        kvotest::MessageProbe::Window probeWindow(probe);
        if (d.OpenDebugChannel(0, name.c_str(), 0, 0) != KVO_OK) return;
        for (long i = 0; !stop; ++i) {
            d.Debug(0, static_cast<int32_t>(i % kLines), 0, 0);
            returned = i + 1;
        }
        d.CloseDebugChannel(0, 0, 0, 0);
    });
    // On any early return: release a debuggee still held before its thread is joined.
    struct Release {
        std::atomic<bool>& stop;
        KvoLibrary& front;
        ~Release() {
            stop = true;
            front.CloseDebugChannel(0, 0, 0, 0);
        }
    } release{stop, front};
    ASSERT_TRUE(waitUntil([&] { return returned > 0; }));

    const unsigned seed = GetTickCount();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int table[kSlots];
    for (int& line : table)
        line = -1;
    std::set<int> inForceSinceResume; // every line some slot held since the last resume
    bool requested = false;           // a BreakApp not yet consumed by a pause
    int stepTo = -1;                  // after a step: the line the next pause must be at
    // Calls returned when each slot was last set and when a request or step was made: the
    // calls after a mark see what was done at it.
    long slotMark[kSlots] = {};
    long nextLineMark = 0;
    // The first call after mark that reports line.
    auto firstCallAt = [](long mark, int line) {
        return mark + 1 + ((line - (mark + 1)) % kLines + kLines) % kLines;
    };
    // Calls before `upTo` have returned without pausing: none of them may have been due.
    auto expectNothingPassed = [&](long upTo, const KvoLineStatus& seen) {
        if (requested || stepTo >= 0) {
            ASSERT_LE(upTo, nextLineMark + 1)
                << "a requested pause did not come at the next line; now " << describe(seen);
        }
        for (int slot = 0; slot < kSlots; ++slot) {
            if (table[slot] < 0) continue;
            ASSERT_GE(firstCallAt(slotMark[slot], table[slot]), upTo)
                << "line " << table[slot] << " of slot " << slot << " ran without a pause; now "
                << describe(seen);
        }
    };
    long pauses = 0, steps = 0, resumes = 0, requests = 0, slotChanges = 0, polls = 0;

    const DWORD start = GetTickCount();
    while (pauses < kPausesToSee && !HasFatalFailure()) {
        ASSERT_LT(GetTickCount() - start, kRunBoundMs)
            << "stuck: " << pauses << " pauses seen; last seen " << describe(lineStatus(front));
        const KvoLineStatus s = lineStatus(front);
        ++polls;
        ASSERT_TRUE(s.state == 0 || s.state == 1) << describe(s);
        if (s.state == 1) {
            ++pauses;
            ASSERT_EQ(0, s.file) << describe(s);
            if (stepTo >= 0)
                ASSERT_EQ(stepTo, s.line) << "the step did not stop at the very next line";
            else
                ASSERT_TRUE(requested || inForceSinceResume.count(s.line) != 0)
                    << "unexplained pause at " << describe(s);
            const long heldAt = returned; // the paused call
            expectNothingPassed(heldAt, s);
            if (pauses % 50 == 0) {
                // The paused Debug call must not return on its own, whatever the loop takes.
                ASSERT_TRUE(probe.heldThrough(3)) << "the pause loop did not go round";
                ASSERT_EQ(heldAt, returned.load()) << "the debuggee ran on while paused";
            }
            // A request made just as this pause began survives it (the entry had already
            // cleared the field): then the next line pauses too. Paused, only the
            // front-end writes the field, so the raw value says exactly which it is.
            requested = kvo::loadShared(view->breakRequest) != 0;
            stepTo = -1;
            if (rng() % 4 == 0) { // change the table while paused now and then
                const int slot = static_cast<int>(rng() % kSlots);
                table[slot] = static_cast<int>(rng() % kLines);
                ASSERT_EQ(KVO_OK, front.SetBreakPoint(slot, 0, table[slot], 0));
                ++slotChanges;
            }
            {
                // Held, so that the debuggee cannot reach its next pause before the second
                // resume looks: a step pauses again at the very next line.
                kvotest::HeldChannelLock held(name);
                ASSERT_TRUE(held.ok());
                if (rng() % 3 == 0) {
                    ASSERT_EQ(KVO_OK, front.StepInApp(0, 0, 0, 0));
                    stepTo = (s.line + 1) % kLines;
                    ++steps;
                } else {
                    ASSERT_EQ(KVO_OK, front.ResumeApp(0, 0, 0, 0));
                    ++resumes;
                }
                ASSERT_EQ(KVO_NOT_PAUSED, front.ResumeApp(0, 0, 0, 0))
                    << "running again as soon as resumed";
            }
            for (long& mark : slotMark)
                mark = heldAt;
            nextLineMark = heldAt;
            inForceSinceResume.clear();
            for (int line : table)
                if (line >= 0) inForceSinceResume.insert(line);
            ASSERT_TRUE(waitUntil([&] { return returned > heldAt; }))
                << "the debuggee stayed held after the resume at " << describe(s);
            continue;
        }

        // Running: one random operation, then a check that a due pause is not overdue.
        switch (rng() % 8) {
        case 0:
        case 1: {
            const int slot = static_cast<int>(rng() % kSlots);
            table[slot] = static_cast<int>(rng() % kLines);
            ASSERT_EQ(KVO_OK, front.SetBreakPoint(slot, 0, table[slot], 0));
            slotMark[slot] = returned; // read after the call: the calls after it see the slot
            inForceSinceResume.insert(table[slot]);
            ++slotChanges;
            break;
        }
        case 2:
        case 3: {
            const int slot = static_cast<int>(rng() % kSlots);
            table[slot] = -1; // its old line stays in inForceSinceResume
            ASSERT_EQ(KVO_OK, front.DeleteBreakPoint(slot, 0, 0, 0));
            ++slotChanges;
            break;
        }
        case 4:
            if (rng() % 4 == 0) {
                ASSERT_EQ(KVO_OK, front.BreakApp(0, 0, 0, 0));
                if (!requested) nextLineMark = returned;
                requested = true;
                ++requests;
            }
            break;
        default:
            break; // a poll only
        }
        // Read after the status: a pause that began since holds the count at its call.
        expectNothingPassed(returned, s);
    }

    // Wind down: no more pauses, let the debuggee go and end within the bound.
    stop = true;
    ASSERT_EQ(KVO_OK, front.ClearBreakPoint(0, 0, 0, 0));
    EXPECT_TRUE(waitUntil([&] {
        if (lineStatus(front).state == 1) front.ResumeApp(0, 0, 0, 0);
        return debuggee.finished();
    })) << "the debuggee did not end";
    EXPECT_EQ(2, lineStatus(front).state);
    EXPECT_GT(steps, 0);
    fprintf(stderr,
            "%ld polls, %ld slot changes, %ld requests, %ld pauses (%ld resumed, %ld stepped), "
            "%ld lines reported, in %lu ms\n",
            polls, slotChanges, requests, pauses, resumes, steps, returned.load(),
            static_cast<unsigned long>(GetTickCount() - start));
}

} // namespace
