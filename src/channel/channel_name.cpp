#include "channel/channel_name.h"

#include <string.h>

#include "kvodebug.h"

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

void formatChannelName(uint32_t tickCount, char (&out)[kChannelNameBufferSize]) {
    // Work on the magnitude as unsigned: negating INT32_MIN as a signed value would overflow.
    const bool negative = (tickCount & 0x80000000u) != 0;
    uint32_t magnitude = negative ? 0u - tickCount : tickCount;
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int pos = 0;
    if (negative) out[pos++] = '-';
    while (count > 0)
        out[pos++] = digits[--count];
    out[pos] = '\0';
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
