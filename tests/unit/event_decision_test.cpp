/*
 * Runs decideEvent over a table of debug events and compares its three answers: whether to record
 * the event, which status to continue with and whether the loop ends. An exception other than a
 * breakpoint continues as not handled whether it is own or a child's, but is recorded only when
 * own. Only the own exit ends the loop; a child's exit leaves it running.
 */
#include <gtest/gtest.h>

#include "launcher/event_decision.h"

namespace {

using kvo::kContinueHandled;
using kvo::kContinueNotHandled;

// Event codes of the platform besides the two the table names.
constexpr uint32_t kCreateThread = 2, kCreateProcess = 3, kExitThread = 4, kLoadDll = 6,
                   kUnloadDll = 7, kOutputString = 8, kRip = 9;

// One row holds the three arguments of decideEvent, then the three fields expected back; the text
// only labels a failure.
struct EventCase {
    const char* what;
    bool own;
    uint32_t eventCode;
    uint32_t exceptionCode;
    bool record;
    uint32_t status;
    bool endLoop;
};

TEST(EventDecision, TableOfEvents) {
    // Event code 1 is an exception and 5 a process exit. Exception code 0 is recorded like other
    // codes, so zero cannot stand for "no exception". The codes on both sides of 0x80000003 show
    // that the breakpoint is matched exactly.
    const EventCase cases[] = {
        {"own access violation", true, 1, 0xC0000005u, true, kContinueNotHandled, false},
        {"own raised code", true, 1, 0xE0001234u, true, kContinueNotHandled, false},
        {"own code 0", true, 1, 0u, true, kContinueNotHandled, false},
        {"own breakpoint", true, 1, 0x80000003u, false, kContinueHandled, false},
        {"own breakpoint neighbour below", true, 1, 0x80000002u, true, kContinueNotHandled, false},
        {"own single step (breakpoint neighbour above)", true, 1, 0x80000004u, true,
         kContinueNotHandled, false},
        {"own exit", true, 5, 0u, false, kContinueHandled, true},
        // The exception code is not looked at for events that are not exceptions.
        {"own exit with a stray code", true, 5, 0xC0000005u, false, kContinueHandled, true},
        {"own create process", true, kCreateProcess, 0xC0000005u, false, kContinueHandled, false},
        {"own create thread", true, kCreateThread, 0u, false, kContinueHandled, false},
        {"own exit thread", true, kExitThread, 0u, false, kContinueHandled, false},
        {"own load dll", true, kLoadDll, 0u, false, kContinueHandled, false},
        {"own unload dll", true, kUnloadDll, 0u, false, kContinueHandled, false},
        {"own debug string", true, kOutputString, 0u, false, kContinueHandled, false},
        {"own rip", true, kRip, 0u, false, kContinueHandled, false},
        {"own unknown event", true, 77, 0u, false, kContinueHandled, false},
        {"child access violation", false, 1, 0xC0000005u, false, kContinueNotHandled, false},
        {"child raised code", false, 1, 0xE0001234u, false, kContinueNotHandled, false},
        {"child breakpoint", false, 1, 0x80000003u, false, kContinueHandled, false},
        {"child exit", false, 5, 0u, false, kContinueHandled, false},
        {"child create process", false, kCreateProcess, 0u, false, kContinueHandled, false},
        {"child load dll", false, kLoadDll, 0u, false, kContinueHandled, false},
    };
    for (const EventCase& c : cases) {
        const kvo::EventDecision d = kvo::decideEvent(c.own, c.eventCode, c.exceptionCode);
        EXPECT_EQ(c.record, d.record) << c.what;
        EXPECT_EQ(c.status, d.continueStatus) << c.what;
        EXPECT_EQ(c.endLoop, d.endLoop) << c.what;
    }
}

TEST(EventDecision, ContinueStatusesAreThePlatformsValues) {
    // The table takes its expected statuses from these same constants, so a wrong value could pass
    // there; the literals pin the numbers themselves.
    EXPECT_EQ(0x00010002u, kContinueHandled);
    EXPECT_EQ(0x80010001u, kContinueNotHandled);
}

} // namespace
