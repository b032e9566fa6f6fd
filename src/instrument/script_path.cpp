#include "instrument/script_path.h"

#include <string.h>

#include "text/text_builder.h"

namespace kvo {

bool splitScriptPath(const char* scriptPath, const char* savedDir, ScriptPath& out) {
    out.fullPath[0] = '\0';
    out.directory[0] = '\0';
    out.sourceName = out.fullPath;

    const char* lastBackslash = strrchr(scriptPath, '\\');
    if (lastBackslash != nullptr) {
        const size_t pathLength = strlen(scriptPath);
        if (pathLength >= sizeof out.fullPath) return false;
        memcpy(out.fullPath, scriptPath, pathLength + 1);
        size_t dirLength = static_cast<size_t>(lastBackslash - scriptPath);
        if (dirLength == 0 || scriptPath[dirLength - 1] == ':') ++dirLength; // keep the root
        memcpy(out.directory, scriptPath, dirLength);
        out.directory[dirLength] = '\0';
    } else {
        if (!TextBuilder(out.fullPath, sizeof out.fullPath)
                 .text(savedDir)
                 .text("\\")
                 .text(scriptPath)
                 .ok())
            return false; // the builder leaves the text empty
        // savedDir fits: it is a prefix of what fitted in a buffer of the same size.
        memcpy(out.directory, savedDir, strlen(savedDir) + 1);
    }
    out.sourceName = strrchr(out.fullPath, '\\') + 1;
    return true;
}

} // namespace kvo
