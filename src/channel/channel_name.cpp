#include "channel/channel_name.h"

#include <string.h>

#include "kvodebug.h"
#include "text/text_builder.h"

namespace kvo {

const char kMutexNamePrefix[] = KVO_MUTEX_NAME_PREFIX;
const char kMappingNamePrefix[] = KVO_MAPPING_NAME_PREFIX;

const char kResumeEventNamePrefix[] = KVO_RESUME_EVENT_NAME_PREFIX;
const char kPausedEventNamePrefix[] = KVO_PAUSED_EVENT_NAME_PREFIX;

static_assert(sizeof kMutexNamePrefix == 28 && sizeof kMappingNamePrefix == 28,
              "both prefixes are 27 characters");
static_assert(sizeof kResumeEventNamePrefix == 29 && sizeof kPausedEventNamePrefix == 29,
              "both event prefixes are 28 characters");
static_assert(kEventNameBufferSize == KVO_EVENT_NAME_BUFFER &&
                  kEventNameBufferSize == 28 + kChannelNameMax + 1,
              "the longest event name and its NUL");

namespace {

// prefix + channelName into out[size]; the channel name is measured with a bound, since
// the caller's text may be of any length and the buffer is not.
bool buildName(const char* prefix, const char* channelName, char* out, size_t size) {
    const size_t prefixLength = strlen(prefix);
    const size_t nameLength = strnlen(channelName, size);
    if (prefixLength + nameLength >= size) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, prefix, prefixLength);
    memcpy(out + prefixLength, channelName, nameLength + 1);
    return true;
}

} // namespace

static_assert(kChannelNameBufferSize == sizeof "-2147483648",
              "the longest channel name fills its buffer");

void formatChannelName(uint32_t tickCount, char (&out)[kChannelNameBufferSize]) {
    // The tick count's bits read as a signed 32-bit value (two's complement, as C++20
    // defines the conversion and every compiler here does it): past 2^31 the name is negative.
    // The longest text, "-2147483648", fills the buffer exactly, so the builder never fails.
    TextBuilder(out, sizeof out).number(static_cast<int32_t>(tickCount));
}

bool buildObjectName(const char* prefix, const char* channelName,
                     char (&out)[kObjectNameBufferSize]) {
    return buildName(prefix, channelName, out, sizeof out);
}

bool buildEventName(const char* prefix, const char* channelName,
                    char (&out)[kEventNameBufferSize]) {
    return buildName(prefix, channelName, out, sizeof out);
}

} // namespace kvo
