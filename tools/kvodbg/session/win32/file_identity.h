// A file or directory as the file system knows it (volume serial number and file index), as
// the plug-in compares its outputs with its sources: two spellings of one file, a short
// name, a symbolic link or a junction all give the same identity.
#pragma once

#include <windows.h>

#include <string>

namespace kvodbg {

struct FileIdentity {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileIdentity& o) const {
        return volume == o.volume && high == o.high && low == o.low;
    }
};

// False when there is nothing of that name, it names a device (it is not opened at all), or
// the file system tells no index.
bool identify(const std::string& path, FileIdentity& id);

} // namespace kvodbg
