#include "kvodbg/session/win32/out_dir.h"

#include <windows.h>

#include "common/text.h"
#include "kvodbg/session/out_dir_name.h"
#include "kvodbg/session/win32/file_identity.h"

namespace kvodbg {
namespace {

// The encoder composes "DIR\NNN.ds" in 264 bytes: DIR may have 256 characters while file
// indexes stay below 1000.
constexpr size_t kMaxOutDir = 256;

// A trailing separator goes, but not the second byte of a last two-byte character ("...\x95\x5c").
std::string normalDir(std::string dir) {
    while (dir.size() > 3 && kvotools::findLastChar(dir, "\\/") == dir.size() - 1)
        dir.pop_back();
    for (size_t i = 0; i < dir.size(); i += kvotools::charLength(dir, i))
        if (dir[i] == '/') dir[i] = '\\';
    return kvotools::lowerAscii(dir);
}

// Two names of one directory: the same text (letter case and slashes aside), or, where both
// exist, the same directory on disk, however reached (a symbolic link, a junction, a short
// name): the encoder's outputs land where the directory really is.
bool sameDirectory(const std::string& a, const std::string& b) {
    if (normalDir(a) == normalDir(b)) return true;
    FileIdentity ia, ib;
    return identify(a, ia) && identify(b, ib) && ia == ib;
}

// Why a directory could not be made, as a user reads it.
std::string creationFailure(DWORD code) {
    if (code == ERROR_PATH_NOT_FOUND) return "the directory it would be in does not exist";
    if (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT)
        return "nothing may be written there (a read-only volume, or no permission)";
    char text[256] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 &&
           (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' '))
        text[--n] = '\0';
    const std::string number = "error " + std::to_string(code);
    return n > 0 ? std::string(text) + " (" + number + ")" : number;
}

bool processEnded(unsigned long id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

} // namespace

bool makeOutDir(const std::string& dir, bool own, std::string& error) {
    if (dir.size() > kMaxOutDir) {
        error = "the output directory's path is too long (" + std::to_string(dir.size()) +
                " characters, at most " + std::to_string(kMaxOutDir) + "): " + dir;
        return false;
    }
    const DWORD attributes = GetFileAttributesA(dir.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !own) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
        error = "the output directory " + dir + " is a file, not a directory";
        return false;
    }
    if (CreateDirectoryA(dir.c_str(), nullptr)) return true;
    error = "cannot create the output directory " + dir + ": " + creationFailure(GetLastError());
    return false;
}

bool holdsSource(const std::string& outDir, const std::vector<std::string>& sourceDirs) {
    for (const std::string& dir : sourceDirs)
        if (!dir.empty() && sameDirectory(outDir, dir)) return true;
    return false;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = kvotools::findLastChar(path, "\\/");
    if (slash == std::string::npos) return std::string();
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, slash);
}

bool removeDirectoryWithFiles(const std::string& dir) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((dir + "\\" + found.cFileName).c_str());
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    return RemoveDirectoryA(dir.c_str()) ||
           GetFileAttributesA(dir.c_str()) == INVALID_FILE_ATTRIBUTES;
}

void removeStaleOutDirs() {
    char temp[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH) return;
    const std::string base(temp);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((base + "kvodbg-*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        unsigned long owner = 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            outDirOwner(found.cFileName, owner) && owner != GetCurrentProcessId() &&
            processEnded(owner))
            removeDirectoryWithFiles(base + found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

} // namespace kvodbg
