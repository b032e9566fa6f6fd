#include "instrument/device_name.h"

#include <stddef.h>
#include <string.h>

namespace kvo {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The reserved names the system maps to a device in every directory.
bool isReservedName(const char* name, size_t length) {
    char upper[8];
    if (length < 3 || length > 7) return false;
    for (size_t i = 0; i < length; ++i)
        upper[i] = upperAscii(name[i]);
    if (length == 3)
        return memcmp(upper, "CON", 3) == 0 || memcmp(upper, "PRN", 3) == 0 ||
               memcmp(upper, "AUX", 3) == 0 || memcmp(upper, "NUL", 3) == 0;
    if (length == 4)
        return (memcmp(upper, "COM", 3) == 0 || memcmp(upper, "LPT", 3) == 0) && upper[3] >= '1' &&
               upper[3] <= '9';
    return (length == 6 && memcmp(upper, "CONIN$", 6) == 0) ||
           (length == 7 && memcmp(upper, "CONOUT$", 7) == 0);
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
