// Channel names: the text GenerateChannelName makes from the tick count, and the names of
// the kernel objects (mutex, shared memory, two wake-up events) that a channel name stands
// for.
#pragma once

#include <stdint.h>

namespace kvo {

constexpr int kChannelNameBufferSize = 12; // "-2147483648" and its NUL
constexpr int kObjectNameBufferSize = 256;
constexpr int kChannelNameMax = 228; // 255 characters of object name less the prefix

extern const char kMutexNamePrefix[];   // "kvodebug_ovx_v2.20_<MUTEX>-"
extern const char kMappingNamePrefix[]; // "kvodebug_ovx_v2.20_<SHMEM>-"

// The event prefixes are one character longer, so their names need one byte more.
constexpr int kEventNameBufferSize = 257;
extern const char kResumeEventNamePrefix[]; // "kvodebug_ovx_v2.20_<RESUME>-"
extern const char kPausedEventNamePrefix[]; // "kvodebug_ovx_v2.20_<PAUSED>-"

// The tick count as the decimal text of a signed 32-bit integer, with its NUL.
void formatChannelName(uint32_t tickCount, char (&out)[kChannelNameBufferSize]);

// prefix followed by channelName, unchanged. False (and an empty text) when the channel
// name is longer than kChannelNameMax and the whole would not fit.
bool buildObjectName(const char* prefix, const char* channelName,
                     char (&out)[kObjectNameBufferSize]);
// The same for an event's name.
bool buildEventName(const char* prefix, const char* channelName, char (&out)[kEventNameBufferSize]);

} // namespace kvo
