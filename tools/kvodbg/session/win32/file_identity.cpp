#include "kvodbg/session/win32/file_identity.h"

#include "instrument/device_name.h"

namespace kvodbg {

// Opened for no access at all, with every sharing mode, and with backup semantics so that a
// directory opens too: nothing of the file is read or changed.
bool identify(const std::string& path, FileIdentity& id) {
    if (kvo::namesDevice(path.c_str())) return false;
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0 &&
                    (info.nFileIndexHigh != 0 || info.nFileIndexLow != 0);
    CloseHandle(h);
    if (ok) id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return ok;
}

} // namespace kvodbg
