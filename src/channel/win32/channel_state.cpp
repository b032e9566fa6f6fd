#include "channel/win32/channel_state.h"

namespace kvo {

// No initialiser: static storage is zero at load.
ChannelState channelState;

} // namespace kvo
