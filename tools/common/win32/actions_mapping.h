// The actions block's mapping (include/kvodebug_values.h), named KVO_ACTIONS_NAME_PREFIX and
// the channel's name, as each side holds it: the front-end creates it before it starts the
// host and writes it (common/actions_block.h's publishActions); the host opens it for
// reading after OpenDebugChannel. The view's size is what is really mapped, whatever the
// block says of itself.
#pragma once

#include <windows.h>

#include <stddef.h>

#include <string>

namespace kvotools {

class ActionsMapping {
  public:
    ActionsMapping() = default;
    ActionsMapping(const ActionsMapping&) = delete;
    ActionsMapping& operator=(const ActionsMapping&) = delete;
    ~ActionsMapping() { close(); }

    // The host's side: false when the front-end made none for this channel.
    bool open(const std::string& channel);
    // The front-end's side: room bytes, zeroed (an empty block until the first write); false
    // when it cannot be made or a mapping of that name exists already.
    bool create(const std::string& channel, size_t room);
    void close();

    const void* view() const { return view_; }
    void* writableView() const { return writable_ ? view_ : nullptr; }
    size_t room() const { return room_; }

  private:
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
    size_t room_ = 0;
    bool writable_ = false;

    bool mapView(DWORD access);
};

} // namespace kvotools
