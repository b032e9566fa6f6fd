// Creating, opening and closing this process's side of the debug channel.
#include <string.h>
#include <windows.h>

#include "boundary/module_state.h"
#include "channel/channel_block.h"
#include "channel/channel_generation.h"
#include "channel/channel_name.h"
#include "channel/win32/channel_events.h"
#include "channel/win32/channel_lock.h"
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

void dropMutex() {
    ReleaseMutex(moduleState.channelMutex);
    CloseHandle(moduleState.channelMutex);
    moduleState.channelMutex = nullptr;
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
    moduleState.channelMutex = mutex;
    if (createError == ERROR_ALREADY_EXISTS) {
        dropMutex(); // the release changes nothing: an existing mutex is not handed over
        return KVO_BAD_ARGUMENT;
    }

    // An existing mapping of the name (left without its mutex) is taken over and reset.
    moduleState.channelMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                                    0, sizeof(DebugChannelBlock), mappingName);
    if (moduleState.channelMapping == nullptr) {
        dropMutex();
        return KVO_MAPPING_FAILED;
    }
    moduleState.channelView = static_cast<DebugChannelBlock*>(
        MapViewOfFile(moduleState.channelMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (moduleState.channelView == nullptr) {
        CloseHandle(moduleState.channelMapping);
        dropMutex();
        return KVO_VIEW_FAILED;
    }

    initialiseBlock(*moduleState.channelView);
    createChannelEvents(channelName);
    nextChannelGeneration();
    ReleaseMutex(moduleState.channelMutex);
    return KVO_OK;
}

extern "C" int32_t KVO_CALL OpenDebugChannel(int32_t, const char* channelName, int32_t, int32_t) {
    if (channelOpen()) return KVO_ALREADY;
    char mutexName[kObjectNameBufferSize];
    char mappingName[kObjectNameBufferSize];
    if (!buildChannelObjectNames(channelName, mutexName, mappingName)) return showOpenFailure();

    moduleState.channelMutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexName);
    if (moduleState.channelMutex == nullptr) return showOpenFailure();

    moduleState.channelView = nullptr;
    moduleState.channelMapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mappingName);
    if (moduleState.channelMapping != nullptr)
        moduleState.channelView = static_cast<DebugChannelBlock*>(
            MapViewOfFile(moduleState.channelMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (moduleState.channelView == nullptr) {
        if (moduleState.channelMapping != nullptr) CloseHandle(moduleState.channelMapping);
        CloseHandle(moduleState.channelMutex);
        moduleState.channelMutex = nullptr;
        return showOpenFailure();
    }
    openChannelEvents(channelName);
    nextChannelGeneration();
    return KVO_OK;
}

extern "C" int32_t KVO_CALL CloseDebugChannel(int32_t, int32_t, int32_t, int32_t) {
    if (!channelOpen()) return KVO_NOTHING;
    {
        ChannelLock lock(moduleState.channelMutex);
        moduleState.channelView->active = 0;
    }
    closeChannelEvents(); // wakes a waiter on either side to find the channel closed
    nextChannelGeneration();
    UnmapViewOfFile(moduleState.channelView);
    CloseHandle(moduleState.channelMapping);
    CloseHandle(moduleState.channelMutex);
    moduleState.channelMutex = nullptr;
    return KVO_OK;
}
