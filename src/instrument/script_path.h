// Where a run starts: the main script's directory, made current for the run, and the bare
// name under which the main script is rewritten.
#pragma once

#include <stdint.h>

#include "kvodebug.h"

namespace kvo {

// A script path, a directory or the saved current directory: KVO_DIRECTORY_MAX characters,
// the longest text DBOutDir, DBCommonDir and DBEncode take, and the NUL.
constexpr int kPathBufferSize = KVO_DIRECTORY_MAX + 1;

struct ScriptPath {
    char fullPath[kPathBufferSize];  // the script path, or savedDir\scriptPath
    char directory[kPathBufferSize]; // the directory to make current
    const char* sourceName;          // inside fullPath: the part after its last backslash
};

// Splits scriptPath at its last backslash. Without one, the script lies in savedDir (the
// current directory) and the full path is savedDir\scriptPath. When the last backslash is
// the first byte or follows a drive colon, it stays in the directory ("\" or "C:\"): "C:"
// alone would name the drive's current directory and an empty text nothing at all.
// False, with out emptied, when the full path would not fit in kPathBufferSize bytes.
bool splitScriptPath(const char* scriptPath, const char* savedDir, ScriptPath& out);

} // namespace kvo
