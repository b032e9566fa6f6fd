#include "kvodbg/session/win32/host_output.h"

namespace kvodbg {
namespace {

const DWORD kStandard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

} // namespace

HostOutput::~HostOutput() {
    for (HANDLE h : {read_, write_, nul_})
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // A host still running keeps writing into the file it holds; the name goes now (its handle
    // shares deletion), the file with the host's handle.
    if (!file_.empty()) DeleteFileA(file_.c_str());
}

bool HostOutput::makeFile(const std::string& directory) {
    std::string dir = directory;
    if (dir.empty()) {
        char temp[MAX_PATH];
        const DWORD n = GetTempPathA(MAX_PATH, temp);
        if (n == 0 || n >= MAX_PATH) return false;
        dir = temp;
    }
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    static LONG serial = 0;
    const std::string name = dir + "kvodbg-output-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(InterlockedIncrement(&serial)) + ".txt";
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // The host's end: inherited; ours: read from where the last read ended.
    HANDLE write = CreateFileA(name.c_str(), GENERIC_WRITE, share, &sa, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (write == INVALID_HANDLE_VALUE) return false;
    HANDLE read =
        CreateFileA(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (read == INVALID_HANDLE_VALUE) {
        CloseHandle(write);
        DeleteFileA(name.c_str());
        return false;
    }
    read_ = read;
    write_ = write;
    file_ = name;
    return true;
}

bool HostOutput::redirect(const std::string& directory) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!read_) {
        if (!makeFile(directory)) {
            if (!CreatePipe(&read_, &write_, &sa, 1 << 16)) {
                read_ = write_ = nullptr;
                return false;
            }
            SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
        }
        nul_ = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);
    }
    for (int i = 0; i < 3; ++i)
        saved_[i] = GetStdHandle(kStandard[i]);
    if (nul_ != INVALID_HANDLE_VALUE) SetStdHandle(STD_INPUT_HANDLE, nul_);
    SetStdHandle(STD_OUTPUT_HANDLE, write_);
    SetStdHandle(STD_ERROR_HANDLE, write_);
    return true;
}

void HostOutput::restore() {
    for (int i = 0; i < 3; ++i)
        if (saved_[i]) SetStdHandle(kStandard[i], saved_[i]);
}

std::vector<HostOutputPiece> HostOutput::takePieces(bool wholeLinesOnly) {
    // A file reads what has been written since, and nothing at its end; a pipe only what it
    // says it holds, since a read of an empty pipe would wait.
    for (DWORD available = 0;
         read_ &&
         (!file_.empty() ||
          (PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && available));) {
        char buffer[4096];
        DWORD got = 0;
        const DWORD room = file_.empty() && available < sizeof buffer ? available : sizeof buffer;
        if (!ReadFile(read_, buffer, room, &got, nullptr) || got == 0) break;
        DWORD kept = 0;
        for (DWORD i = 0; i < got; ++i)
            if (buffer[i] != '\r') buffer[kept++] = buffer[i];
        pending_.add(buffer, kept);
    }
    return pending_.take(wholeLinesOnly);
}

std::string HostOutput::take(bool wholeLinesOnly) {
    std::string text;
    for (const HostOutputPiece& p : takePieces(wholeLinesOnly))
        text += p.log ? p.text + "\n" : p.text;
    return text;
}

} // namespace kvodbg
