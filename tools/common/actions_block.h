// The actions block of the inspection convention (include/kvodebug_values.h): the front-end's
// breakpoints with a condition, a hit condition or a log message, its watches and its flags,
// in a mapping that the front-end alone writes and the host reads at each line it reports.
// Both sides are here, platform-free: the front-end's writer (the block's bytes, and the
// seqlock's write over a view of the mapping) and the host's reader (a consistent copy
// under the seqlock, checked). The mapping itself is the callers' (common/win32/
// actions_mapping.h). Nothing here trusts a size, a count or an offset of the block.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "kvodebug_values.h"

namespace kvotools {

// One action as both sides hold it: its texts are bytes, in the system's ANSI code page.
struct Action {
    uint32_t id = 0;
    uint32_t kind = KVO_ACTION_BREAKPOINT; // or KVO_ACTION_WATCH
    int32_t file = -1;                     // a breakpoint's position, as Debug gets it
    int32_t line = -1;
    std::string condition;    // breakpoint: "" for none
    std::string hitCondition; // breakpoint: "" for none
    std::string logMessage;   // breakpoint: "" for one that stops
    std::string expression;   // watch
};

// What a block says: its flags (KVO_ACTIONS_SCRIPT_ERRORS ...) and its actions, in order.
struct ActionSet {
    uint32_t flags = 0;
    std::vector<Action> actions;
};

// ---- The front-end's side -------------------------------------------------------------

// The block's bytes for a set: header (generation 0), records, then their texts. False, with
// why, when the set is beyond the block's limits (KVO_ACTIONS_COUNT_MAX records, a text of
// more than KVO_ACTIONS_TEXT_MAX bytes, a whole block above KVO_ACTIONS_SIZE_MAX).
bool encodeActions(const ActionSet& set, std::string& bytes, std::string& why);

// Writes a block's bytes (from encodeActions) over the block at view (room bytes, the mapping
// the front-end created, whatever it held) the way a host may read it at any moment: the
// generation made odd, everything but the generation written, the generation made even
// (each with a full barrier). False, with nothing written, when the bytes do not fit room.
// One writer per block.
bool publishActions(void* view, size_t room, const std::string& bytes);

// ---- The host's side ------------------------------------------------------------------

// Reads a stable copy of a block (size bytes): its header checked (magic, a version of the
// actions block, size within the copy and the limits, count and textSize within size), and
// each record's texts within the text. A block that fails a check of its header is an empty
// set; a record of an unknown kind or with a text outside is left out.
ActionSet decodeActions(const char* data, size_t size);

// The host's reader of one block, kept from line to line.
class ActionsReader {
  public:
    enum class Look {
        Unchanged, // the generation is the one last taken: nothing to do
        Taken,     // a new consistent copy is in `set`
        Busy       // the front-end is writing (or wrote during the copy): look again later
    };
    // At each line: reads the generation once; when it changed and is even, copies the block
    // (at most room bytes of view), reads the generation again and takes the copy only if it
    // is the same. A view too small for a header reads as an empty block.
    Look look(const void* view, size_t room, ActionSet& set);

  private:
    bool taken_ = false;
    uint32_t generation_ = 0;
    std::vector<char> copy_; // kept between copies: a change allocates only when it grows
};

} // namespace kvotools
