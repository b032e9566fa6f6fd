/*
 * Checks the text built in fixed-size buffers: a tick count becomes a channel name, and a prefix
 * plus a name becomes the name of a mutex, mapping or event. The length tests sit on the boundary,
 * where a name of 228 bytes still fits and one of 229 is refused rather than cut.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "channel/channel_name.h"

namespace {

struct TickCase {
    uint32_t tick;
    const char* text;
};

// The 32 bits are read as two's complement, so 4294967286 gives 4294967286 - 4294967296 = -10.
TEST(ChannelName, TickCountIsWrittenAsSignedDecimal) {
    const TickCase cases[] = {
        {0u, "0"},
        {7u, "7"},
        {2147483647u, "2147483647"},
        {2147483648u, "-2147483648"},
        {4294967295u, "-1"},
        {4294967286u, "-10"},
    };
    for (const TickCase& c : cases) {
        char out[kvo::kChannelNameBufferSize];
        memset(out, 'x', sizeof out);
        kvo::formatChannelName(c.tick, out);
        EXPECT_STREQ(c.text, out) << "tick " << c.tick;
    }
}

TEST(ChannelName, ObjectNamesAreThePrefixAndTheNameUnchanged) {
    char out[kvo::kObjectNameBufferSize];
    ASSERT_TRUE(kvo::buildObjectName(kvo::kMutexNamePrefix, "AbC 1", out));
    EXPECT_STREQ("kvodebug_ovx_v2.20_<MUTEX>-AbC 1", out);
    ASSERT_TRUE(kvo::buildObjectName(kvo::kMappingNamePrefix, "", out));
    EXPECT_STREQ("kvodebug_ovx_v2.20_<SHMEM>-", out);
}

TEST(ChannelName, NameOf228BytesFitsAndLongerIsRefused) {
    char out[kvo::kObjectNameBufferSize];
    const std::string longest(228, 'n');
    ASSERT_TRUE(kvo::buildObjectName(kvo::kMutexNamePrefix, longest.c_str(), out));
    // The mutex prefix is 27 bytes, so 27 + 228 = 255, and the terminator makes 256.
    EXPECT_EQ(255u, strlen(out));
    const std::string tooLong(229, 'n');
    EXPECT_FALSE(kvo::buildObjectName(kvo::kMutexNamePrefix, tooLong.c_str(), out));
    // The buffer still held the 255-byte name, so this shows that a refusal empties it.
    EXPECT_STREQ("", out);
    const std::string huge(100000, 'n');
    EXPECT_FALSE(kvo::buildObjectName(kvo::kMappingNamePrefix, huge.c_str(), out));
}

TEST(ChannelName, EventNamesOfTheLongestChannelNameFitTheirBufferAndLongerIsRefused) {
    char out[kvo::kEventNameBufferSize];
    ASSERT_TRUE(kvo::buildEventName(kvo::kResumeEventNamePrefix, "AbC 1", out));
    EXPECT_STREQ("kvodebug_ovx_v2.20_<RESUME>-AbC 1", out);
    const std::string longest(228, 'n');
    ASSERT_TRUE(kvo::buildEventName(kvo::kPausedEventNamePrefix, longest.c_str(), out));
    // This prefix is one byte longer than the mutex one: 28 + 228 = 256, or 257 with the
    // terminator.
    EXPECT_EQ(256u, strlen(out));
    EXPECT_EQ(0, strncmp("kvodebug_ovx_v2.20_<PAUSED>-nnn", out, 31));
    const std::string tooLong(229, 'n');
    EXPECT_FALSE(kvo::buildEventName(kvo::kResumeEventNamePrefix, tooLong.c_str(), out));
    EXPECT_STREQ("", out);
}

} // namespace
