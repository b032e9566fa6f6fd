/*
 * Makes, fills and clears real files through the ANSI Win32 calls. ScratchFolder creates its
 * directory in the constructor and passes it to removeTree in the destructor, which deletes depth
 * first. writeFile and readFile each open and close their own handle, so a file can be deleted
 * once they return.
 */
#include "scratch_files.h"

#include <windows.h>

namespace kvotest {

ScratchFolder::ScratchFolder(const char* tag) {
    static int counter = 0;
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(sizeof temp, temp);
    root_ = std::string(temp) + "kvo" + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++counter);
    // Creation fails when the name already exists. ok_ is then false, and the destructor leaves
    // that folder alone.
    ok_ = CreateDirectoryA(root_.c_str(), nullptr) != 0;
}

ScratchFolder::~ScratchFolder() {
    if (ok_) removeTree(root_);
}

void removeTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            // Following "." would recurse into this same folder without end, and ".." would start
            // deleting the parent.
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    // Windows removes only an empty directory, so this comes after the loop, with the search
    // handle closed.
    RemoveDirectoryA(folder.c_str());
}

bool writeFile(const std::string& file, const std::string& bytes) {
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    // CloseHandle stands first so that the handle is closed after a failed write too.
    return CloseHandle(h) && ok;
}

std::string readFile(const std::string& file) {
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0)
        bytes.append(chunk, n);
    CloseHandle(h);
    return bytes;
}

bool fileExists(const std::string& file) {
    return GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace kvotest
