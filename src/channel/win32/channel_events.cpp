#include "channel/win32/channel_events.h"

#include "channel/channel_name.h"

namespace kvo {
namespace {

// This process's handles; null while no channel is open or where an event is missing.
struct ChannelEvents {
    HANDLE resume;
    HANDLE paused;
};
ChannelEvents channelEvents; // zero at load, like the rest of the library's state

// Auto-reset: each set wakes one waiter, and a set with nobody waiting is kept for the
// next wait, which is what makes a resume just before the wait safe.
HANDLE createEvent(const char* prefix, const char* channelName) {
    char name[kEventNameBufferSize];
    if (!buildEventName(prefix, channelName, name)) return nullptr;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name);
    if (event != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) ResetEvent(event);
    return event;
}

HANDLE openEvent(const char* prefix, const char* channelName) {
    char name[kEventNameBufferSize];
    if (!buildEventName(prefix, channelName, name)) return nullptr;
    return OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
}

void closeEvent(HANDLE& event) {
    if (event == nullptr) return;
    SetEvent(event);
    CloseHandle(event);
    event = nullptr;
}

} // namespace

void createChannelEvents(const char* channelName) {
    channelEvents.resume = createEvent(kResumeEventNamePrefix, channelName);
    channelEvents.paused = createEvent(kPausedEventNamePrefix, channelName);
}

void openChannelEvents(const char* channelName) {
    channelEvents.resume = openEvent(kResumeEventNamePrefix, channelName);
    channelEvents.paused = openEvent(kPausedEventNamePrefix, channelName);
}

void closeChannelEvents() {
    closeEvent(channelEvents.resume);
    closeEvent(channelEvents.paused);
}

void signalResume() {
    if (channelEvents.resume != nullptr) SetEvent(channelEvents.resume);
}

void signalPaused() {
    if (channelEvents.paused != nullptr) SetEvent(channelEvents.paused);
}

void clearPaused() {
    if (channelEvents.paused != nullptr) ResetEvent(channelEvents.paused);
}

void waitForResumeOrInput(DWORD timeoutMs) {
    // MWMO_INPUTAVAILABLE: input that arrived before the call counts too, not only input
    // that is new since the queue was last looked at.
    const DWORD count = channelEvents.resume != nullptr ? 1 : 0;
    MsgWaitForMultipleObjectsEx(count, count != 0 ? &channelEvents.resume : nullptr, timeoutMs,
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

} // namespace kvo
