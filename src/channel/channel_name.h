// Channel names: the text GenerateChannelName makes from the tick count, and the names of
// the kernel objects (mutex, shared memory, two wake-up events) that a channel name stands
// for.
#pragma once

#include <stdint.h>

#include "kvodebug.h"

namespace kvo {

constexpr int kChannelNameBufferSize = KVO_CHANNEL_NAME_BUFFER; // "-2147483648" and its NUL
constexpr int kChannelNameMax = KVO_CHANNEL_NAME_MAX;
// A prefix, the longest channel name and the NUL: 255 characters of object name.
constexpr int kObjectNameBufferSize = sizeof(KVO_MUTEX_NAME_PREFIX) + kChannelNameMax;
static_assert(sizeof(KVO_MUTEX_NAME_PREFIX) == sizeof(KVO_MAPPING_NAME_PREFIX),
              "both object names of a channel have room for the same channel names");

extern const char kMutexNamePrefix[];   // KVO_MUTEX_NAME_PREFIX
extern const char kMappingNamePrefix[]; // KVO_MAPPING_NAME_PREFIX

// The event prefixes are one character longer, so their names need one byte more.
constexpr int kEventNameBufferSize = 257;
extern const char kResumeEventNamePrefix[]; // KVO_RESUME_EVENT_NAME_PREFIX
extern const char kPausedEventNamePrefix[]; // KVO_PAUSED_EVENT_NAME_PREFIX

// The tick count as the decimal text of a signed 32-bit integer, with its NUL.
void formatChannelName(uint32_t tickCount, char (&out)[kChannelNameBufferSize]);

// prefix followed by channelName, unchanged. False (and an empty text) when the channel
// name is longer than kChannelNameMax and the whole would not fit.
bool buildObjectName(const char* prefix, const char* channelName,
                     char (&out)[kObjectNameBufferSize]);
// The same for an event's name.
bool buildEventName(const char* prefix, const char* channelName, char (&out)[kEventNameBufferSize]);

} // namespace kvo
