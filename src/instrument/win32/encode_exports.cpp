// The encoder's exports: the two directory settings and the run that rewrites a main
// script with all its includes into the output directory.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "boundary/module_state.h"
#include "instrument/encode_file.h"
#include "instrument/script_path.h"
#include "kvodebug.h"

namespace kvo {
namespace {

constexpr DWORD kSavedDirectoryOffer = kPathBufferSize - 3; // 260 characters and the NUL

// A text longer than the setting's buffer is refused and the old setting kept: a cut
// directory would silently send files elsewhere.
int32_t setDirectory(char (&setting)[kDirectoryBufferSize], const char* directory) {
    const size_t length = strlen(directory);
    if (length >= sizeof setting) return KVO_BAD_ARGUMENT;
    memcpy(setting, directory, length + 1);
    return KVO_OK;
}

FILE* openFile(const char* path, const char* mode, void*) {
    return fopen(path, mode);
}

} // namespace
} // namespace kvo

using namespace kvo;

extern "C" int32_t KVO_CALL DBOutDir(int32_t, const char* directory, int32_t, int32_t) {
    return setDirectory(moduleState.outputDir, directory);
}

extern "C" int32_t KVO_CALL DBCommonDir(int32_t, const char* directory, int32_t, int32_t) {
    return setDirectory(moduleState.commonDir, directory);
}

extern "C" int32_t KVO_CALL DBEncode(char* fileList, const char* scriptPath, int32_t, int32_t) {
    char list[kFileListBufferSize] = {};
    int32_t nextFileIndex = 0;
    char savedDir[kPathBufferSize] = {};
    const DWORD savedLength = GetCurrentDirectoryA(kSavedDirectoryOffer, savedDir);
    fileList[0] = '\0';

    if (moduleState.outputDir[0] == '\0') return KVO_NO_OUTPUT_DIR;
    // A current directory that could not be saved (0: longer than the platform gives out in
    // this code page; the offer or more: longer than the buffer) could not be made current
    // again after the run: refuse before anything changes.
    if (savedLength == 0 || savedLength >= kSavedDirectoryOffer) return KVO_TOO_LONG;
    ScriptPath path;
    if (!splitScriptPath(scriptPath, savedDir, path)) return KVO_TOO_LONG;

    // The main script and its includes are looked up from the script's directory first.
    SetCurrentDirectoryA(path.directory);
    const EncodeSettings settings = {moduleState.outputDir, moduleState.commonDir, openFile,
                                     nullptr};
    const bool encoded = encodeFile(settings, path.sourceName, nextFileIndex, list, 0);
    SetCurrentDirectoryA(savedDir);
    if (!encoded) return KVO_ENCODE_FAILED;

    memcpy(fileList, list, strlen(list) + 1);
    return KVO_OK;
}
