#include "instrument/device_name.h"

#include <stddef.h>
#include <string.h>

#include "text/ascii.h"

namespace kvo {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// The reserved names the system maps to a device in every directory.
bool isReservedName(const char* name, size_t length) {
    static const char* const kNames[] = {"con",  "prn",  "aux",  "nul",  "com1",   "com2",
                                         "com3", "com4", "com5", "com6", "com7",   "com8",
                                         "com9", "lpt1", "lpt2", "lpt3", "lpt4",   "lpt5",
                                         "lpt6", "lpt7", "lpt8", "lpt9", "conin$", "conout$"};
    for (const char* reserved : kNames)
        if (equalsFolded(name, length, reserved)) return true;
    return false;
}

} // namespace

bool namesDevice(const char* path) {
    if (isSeparator(path[0]) && isSeparator(path[1])) {
        // \\.\ and \\?\ lead into the device namespace; any other \\ is a network path.
        return (path[2] == '.' || path[2] == '?') && isSeparator(path[3]);
    }
    // The last component decides: after the last separator, or after a drive's colon.
    const char* name = path;
    if (path[0] != '\0' && path[1] == ':') name = path + 2;
    for (const char* p = name; *p != '\0'; ++p)
        if (isSeparator(*p)) name = p + 1;
    // The device's name ends at the first dot (any extension) or colon ("CON:"), and the
    // system ignores spaces before that end ("NUL .txt").
    size_t length = strcspn(name, ".:");
    while (length > 0 && name[length - 1] == ' ')
        --length;
    return isReservedName(name, length);
}

} // namespace kvo
