/*
 * Gives a new shared block its starting contents.
 */
#include "channel/channel_block.h"

#include <string.h>

namespace kvo {

void initialiseBlock(DebugChannelBlock& block) {
    memset(&block, 0, sizeof block);
    // Index 0 is valid, so -1 stands for none.
    block.currentFile = -1;
    block.currentLine = -1;
    block.active = 1;
    block.running = 1;
}

} // namespace kvo
