// The actions block a front-end owns (kvodebug_values.h, version 2): a named mapping,
// KVO_ACTIONS_NAME_PREFIX followed by the channel's name, made before the host starts (a host
// opens it before its script's first line) and written by this process alone. Every change
// is made under the block's generation: odd while it is written, even again after, each
// step behind a full barrier, so that a host that copies the block at one of its lines
// either takes a whole one or tries again at a later line.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "common/actions_block.h"

namespace kvodbg {

class HostActions {
  public:
    HostActions() = default;
    HostActions(const HostActions&) = delete;
    HostActions& operator=(const HostActions&) = delete;
    ~HostActions() { close(); }

    // Makes the block for the channel, holding no action and no flag; false, with why.
    bool create(const std::string& channel, std::string& error);
    // Replaces what the block holds; false, with why, when it does not fit (the block keeps
    // what it held) or there is no block.
    bool write(uint32_t flags, const std::vector<kvotools::Action>& actions, std::string& error);
    void close();
    bool open() const { return view_ != nullptr; }
    // What the block holds now, as written (the generation as it stands): for tests.
    std::string contents() const;

  private:
    HANDLE mapping_ = nullptr;
    char* view_ = nullptr;
};

} // namespace kvodbg
