// The result codes are the interface every caller compares against: their numbers are
// pinned here, once; everything else uses the names.
#include <gtest/gtest.h>

#include "kvodebug.h"

namespace {

TEST(ResultCodes, NumbersAreTheInterface) {
    struct Code {
        const char* name;
        int32_t value;
        int32_t number;
    };
    const Code codes[] = {
        {"KVO_OK", KVO_OK, 0},
        {"KVO_ALREADY", KVO_ALREADY, 1},
        {"KVO_ALREADY_OPEN", KVO_ALREADY_OPEN, 1},
        {"KVO_OPEN_FAILED", KVO_OPEN_FAILED, 1},
        {"KVO_WINDOW_REGISTERED", KVO_WINDOW_REGISTERED, 1},
        {"KVO_NOTHING", KVO_NOTHING, -1},
        {"KVO_NO_CHANNEL", KVO_NO_CHANNEL, -1},
        {"KVO_CHANNEL_INACTIVE", KVO_CHANNEL_INACTIVE, -1},
        {"KVO_NO_LAUNCHER", KVO_NO_LAUNCHER, -1},
        {"KVO_LAUNCH_FAILED", KVO_LAUNCH_FAILED, -1},
        {"KVO_ENCODE_FAILED", KVO_ENCODE_FAILED, -1},
        {"KVO_BAD_ARGUMENT", KVO_BAD_ARGUMENT, -2},
        {"KVO_NAME_IN_USE", KVO_NAME_IN_USE, -2},
        {"KVO_BAD_SLOT", KVO_BAD_SLOT, -2},
        {"KVO_NOT_PAUSED", KVO_NOT_PAUSED, -2},
        {"KVO_LAUNCHER_BUSY", KVO_LAUNCHER_BUSY, -2},
        {"KVO_NO_EXCEPTION", KVO_NO_EXCEPTION, -2},
        {"KVO_TOO_LONG", KVO_TOO_LONG, -2},
        {"KVO_NO_OUTPUT_DIR", KVO_NO_OUTPUT_DIR, -2},
        {"KVO_MAPPING_FAILED", KVO_MAPPING_FAILED, -3},
        {"KVO_VIEW_FAILED", KVO_VIEW_FAILED, -4},
        {"KVO_VERSION", KVO_VERSION, -220},
    };
    for (const Code& c : codes)
        EXPECT_EQ(c.value, c.number) << c.name;
    // The version constant's unsigned form, as a caller that reads it unsigned sees it.
    EXPECT_EQ(static_cast<uint32_t>(KVO_VERSION), 0xFFFFFF24u);
}

TEST(ResultCodes, DecoratedNames) {
    EXPECT_STREQ(KVO_NAME(Debug), "_Debug@16");
    EXPECT_STREQ(KVO_NAME(KVODebugGetVer), "_KVODebugGetVer@16");
    // One entry per export, in the export table's order.
    const char* const names[] = {
#define KVO_LIST_NAME(name, type) KVO_NAME(name),
        KVO_EXPORT_LIST(KVO_LIST_NAME)
#undef KVO_LIST_NAME
    };
    ASSERT_EQ(sizeof names / sizeof names[0], 24u);
    for (size_t i = 1; i < 24; ++i)
        EXPECT_LT(strcmp(names[i - 1], names[i]), 0) << names[i - 1] << " before " << names[i];
}

} // namespace
