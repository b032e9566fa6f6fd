// Creating, opening and closing this process's side of the debug channel.
#include <string.h>
#include <windows.h>

#include "channel/channel_block.h"
#include "channel/channel_name.h"
#include "channel/win32/channel_events.h"
#include "channel/win32/channel_lock.h"
#include "channel/win32/channel_state.h"
#include "kvodebug.h"

namespace kvo {
namespace {

// Shift_JIS bytes of the open-failure message and its title, as the user sees them.
const char kOpenFailureText[] =
    "\x83\x66\x83\x6F\x83\x62\x83\x4F\x83\x60\x83\x83\x83\x93\x83\x6C\x83\x8B\x82\xCC"
    "\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD\x81\x42";
const char kOpenFailureTitle[] = "\x83\x47\x83\x89\x81\x5B - kvodebug.ovx";

int32_t showOpenFailure() {
    MessageBoxA(nullptr, kOpenFailureText, kOpenFailureTitle, MB_ICONERROR);
    return KVO_ALREADY;
}

// Both kernel object names of a channel; false when the channel name is too long for them.
bool buildChannelObjectNames(const char* channelName, char (&mutexName)[kObjectNameBufferSize],
                             char (&mappingName)[kObjectNameBufferSize]) {
    return buildObjectName(kMutexNamePrefix, channelName, mutexName) &&
           buildObjectName(kMappingNamePrefix, channelName, mappingName);
}

void dropMutex(HANDLE mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

DebugChannelBlock* mapBlock(HANDLE mapping) {
    return static_cast<DebugChannelBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
}

// The channel becomes this process's open channel, under the guard the launcher reads it by.
void publishChannel(HANDLE mutex, HANDLE mapping, DebugChannelBlock* view) {
    ChannelStateGuard guard;
    channelState.mapping = mapping;
    channelState.view = view;
    channelState.mutex = mutex;
    ++channelState.generation;
}

} // namespace
} // namespace kvo

using namespace kvo;

extern "C" int32_t KVO_CALL GenerateChannelName(char* channelName, int32_t, int32_t, int32_t) {
    char text[kChannelNameBufferSize];
    formatChannelName(GetTickCount(), text);
    memcpy(channelName, text, strlen(text) + 1);
    return KVO_OK;
}

extern "C" int32_t KVO_CALL CreateDebugChannel(int32_t, const char* channelName, int32_t, int32_t) {
    if (channelOpen()) return KVO_ALREADY;
    char mutexName[kObjectNameBufferSize];
    char mappingName[kObjectNameBufferSize];
    // A name too long for the object names is refused rather than cut: a cut name would
    // silently meet another channel.
    if (!buildChannelObjectNames(channelName, mutexName, mappingName)) return KVO_BAD_ARGUMENT;

    // Created owned: the block is invisible to every honest peer until it is initialised.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, mutexName);
    const DWORD createError = GetLastError();
    if (mutex == nullptr) return KVO_BAD_ARGUMENT; // failed outright: nothing stays open
    if (createError == ERROR_ALREADY_EXISTS) {
        dropMutex(mutex); // the release changes nothing: an existing mutex is not handed over
        return KVO_BAD_ARGUMENT;
    }

    // An existing mapping of the name (left without its mutex) is taken over and reset.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(DebugChannelBlock), mappingName);
    if (mapping == nullptr) {
        dropMutex(mutex);
        return KVO_MAPPING_FAILED;
    }
    DebugChannelBlock* view = mapBlock(mapping);
    if (view == nullptr) {
        CloseHandle(mapping);
        dropMutex(mutex);
        return KVO_VIEW_FAILED;
    }

    initialiseBlock(*view);
    createChannelEvents(channelName);
    ReleaseMutex(mutex);
    publishChannel(mutex, mapping, view);
    return KVO_OK;
}

extern "C" int32_t KVO_CALL OpenDebugChannel(int32_t, const char* channelName, int32_t, int32_t) {
    if (channelOpen()) return KVO_ALREADY;
    char mutexName[kObjectNameBufferSize];
    char mappingName[kObjectNameBufferSize];
    if (!buildChannelObjectNames(channelName, mutexName, mappingName)) return showOpenFailure();

    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexName);
    if (mutex == nullptr) return showOpenFailure();

    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mappingName);
    DebugChannelBlock* view = mapping != nullptr ? mapBlock(mapping) : nullptr;
    if (view == nullptr) {
        if (mapping != nullptr) CloseHandle(mapping);
        CloseHandle(mutex);
        return showOpenFailure();
    }
    openChannelEvents(channelName);
    publishChannel(mutex, mapping, view);
    return KVO_OK;
}

/*
 * The close and the launcher agree under the lock: "open" is cleared, and the generation
 * moved on, inside the locked section that marks the block inactive, and the launcher looks
 * at both again once it holds the lock. So a record on its way lands before the close or not
 * at all: never in the unmapped view, never in a block created later. The launcher waits on a
 * duplicate of the mutex handle of its own, so closing this one cannot pull it away.
 */
extern "C" int32_t KVO_CALL CloseDebugChannel(int32_t, int32_t, int32_t, int32_t) {
    if (!channelOpen()) return KVO_NOTHING;
    HANDLE mutex = channelState.mutex;
    DebugChannelBlock* view = &openBlock();
    HANDLE mapping = channelState.mapping;
    {
        ChannelLock lock(mutex);
        view->active = 0;
        // Nothing of the closed channel stays behind: no handle or view that a later reader
        // could take for the current channel's.
        ChannelStateGuard guard;
        channelState.mutex = nullptr;
        channelState.view = nullptr;
        channelState.mapping = nullptr;
        ++channelState.generation;
    }
    closeChannelEvents(); // wakes a waiter on either side to find the channel closed
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(mutex);
    return KVO_OK;
}
