#include "instrument/device_name.h"

#include <stddef.h>
#include <string.h>

#include "text/ascii.h"

namespace kvo {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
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

// True when the last component of path (after its last separator, or after a drive's
// colon) is a reserved name.
bool lastComponentIsReserved(const char* path) {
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

} // namespace

bool namesDevice(const char* path) {
    if (isSeparator(path[0]) && isSeparator(path[1])) {
        // Any \\ other than \\.\ and \\?\ is a network path: the server's file.
        if ((path[2] != '.' && path[2] != '?') || !isSeparator(path[3])) return false;
        // In the device namespace only a drive's path and a network path name files.
        const char* rest = path + 4;
        if (equalsFolded(rest, 3, "unc") && isSeparator(rest[3])) return false;
        if (!(isLetter(rest[0]) && rest[1] == ':' && isSeparator(rest[2]))) return true;
        // A reserved name there is a file of that name; no script is called so, and
        // refusing it costs nothing, whatever the system makes of it.
        return lastComponentIsReserved(rest);
    }
    return lastComponentIsReserved(path);
}

} // namespace kvo
