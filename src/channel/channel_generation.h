// A number that changes every time this process opens or closes its side of a channel.
// Whoever must know that the channel it started on is still the one open (a pause loop
// whose window procedures may close the channel and open another) keeps the number from
// its start and compares. Handle values and view addresses cannot tell: the system hands
// the same ones out again as soon as they are freed.
#pragma once

#include <stdint.h>

namespace kvo {

inline uint32_t channelGeneration; // zero at load; only ever counted up (wrapping is fine)

inline void nextChannelGeneration() {
    ++channelGeneration;
}

} // namespace kvo
