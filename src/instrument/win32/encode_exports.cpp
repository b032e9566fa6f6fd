// The encoder's exports: the two directory settings and the run that rewrites a main
// script with all its includes into the output directory.
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "common/fault_point.h"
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
    reachFaultPoint(kEncoderOpens);
    return fopen(path, mode);
}

uint64_t joined(DWORD high, DWORD low) {
    return static_cast<uint64_t>(high) << 32 | low;
}

// False for a file system that reports no file index (all zero): every file would look the
// same, and the comparison would refuse runs for nothing.
bool identityOf(const BY_HANDLE_FILE_INFORMATION& info, FileIdentity& out) {
    if (info.nFileIndexHigh == 0 && info.nFileIndexLow == 0) return false;
    out = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
           joined(info.nFileSizeHigh, info.nFileSizeLow),
           joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
    return true;
}

bool identifyOpen(FILE* file, FileIdentity& out, void*) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION info;
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) &&
           identityOf(info, out);
}

// Opened for no access at all, with every sharing mode: this neither changes the file nor
// conflicts with a stream that has it open. No file there: nothing to compare.
bool identifyPath(const char* path, FileIdentity& out, void*) {
    const HANDLE handle =
        CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) && identityOf(info, out);
    CloseHandle(handle);
    return known;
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
    EncodeRun run; // an empty list, index 0, no sources yet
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
    EncodeSettings settings = {};
    settings.outputDir = moduleState.outputDir;
    settings.commonDir = moduleState.commonDir;
    settings.openFile = openFile;
    settings.identifyOpen = identifyOpen;
    settings.identifyPath = identifyPath;
    const bool encoded = encodeFile(settings, path.sourceName, run, 0);
    SetCurrentDirectoryA(savedDir);
    if (!encoded) return KVO_ENCODE_FAILED;

    memcpy(fileList, run.fileList, strlen(run.fileList) + 1);
    return KVO_OK;
}
