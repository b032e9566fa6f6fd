#include "instrument/source_lookup.h"

#include "instrument/device_name.h"
#include "text/text_builder.h"

namespace kvo {

namespace {

// No script is stored on a device.
FILE* openReadable(const EncodeSettings& settings, const char* path) {
    return namesDevice(path) ? nullptr : settings.openFile(path, "rb", settings.context);
}

} // namespace

// The fallback path is composed in a work line of its own, gone again before the caller
// recurses.
FILE* openSource(const EncodeSettings& settings, const char* sourceName) {
    char workLine[kLineBufferSize];
    FILE* source = openReadable(settings, sourceName);
    if (source != nullptr) return source;
    if (!TextBuilder(workLine, sizeof workLine)
             .text(settings.commonDir)
             .text("\\")
             .text(sourceName)
             .ok())
        return nullptr;
    return openReadable(settings, workLine);
}

} // namespace kvo
