// The one description of a block as CreateDebugChannel leaves it, for the native tests of
// the block's set-up and the Windows tests that read a real channel's block.
#pragma once

#include <gtest/gtest.h>

#include <stddef.h>

#include <string>

#include "channel/channel_block.h"

namespace kvotest {

// Running and active, no request or resume, nothing recorded, no position, every
// breakpoint slot zero. The failure names each field that differs.
inline ::testing::AssertionResult isFreshBlock(const kvo::DebugChannelBlock& b) {
    std::string wrong;
    auto check = [&wrong](const std::string& field, long long seen, long long expected) {
        if (seen != expected)
            wrong += " " + field + "=" + std::to_string(seen) + " (not " +
                     std::to_string(expected) + ")";
    };
    check("running", b.running, 1);
    check("active", b.active, 1);
    check("breakRequest", b.breakRequest, 0);
    check("resumeSignal", b.resumeSignal, 0);
    check("exceptionCaught", b.exceptionCaught, 0);
    check("currentFile", b.currentFile, -1);
    check("currentLine", b.currentLine, -1);
    for (size_t i = 0; i < sizeof b.lastDebugEvent; ++i)
        check("lastDebugEvent[" + std::to_string(i) + "]", b.lastDebugEvent[i], 0);
    for (size_t i = 0; i < sizeof b.breakPoints / sizeof b.breakPoints[0]; ++i) {
        const kvo::BreakPointSlot& s = b.breakPoints[i];
        const std::string slot = "slot " + std::to_string(i);
        check(slot + ".enabled", s.enabled, 0);
        check(slot + ".file", s.file, 0);
        check(slot + ".line", s.line, 0);
    }
    if (wrong.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not a fresh block:" << wrong;
}

} // namespace kvotest
