/*
 * Catches the host's output in a pipe by swapping this process's standard handles around the
 * host's start. redirect must come before the start and restore after it, since restore puts back
 * what redirect saved. takePieces then drains the pipe without waiting and lets pending_ hold back
 * unfinished lines.
 */
#include "kvodbg/win32/host_output.h"

namespace kvodbg {
namespace {

const DWORD kStandard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

} // namespace

HostOutput::~HostOutput() {
    // A handle never made is null, but a failed CreateFileA leaves INVALID_HANDLE_VALUE in nul_,
    // so both are skipped.
    for (HANDLE h : {read_, write_, nul_})
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

bool HostOutput::redirect() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // The pipe is made once and serves later redirects too.
    if (!read_) {
        if (!CreatePipe(&read_, &write_, &sa, 1 << 16)) {
            read_ = write_ = nullptr;
            return false;
        }
        // Only our side reads, so the host must not inherit this end.
        SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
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
    // ReadFile on an empty pipe would block while a write end is open, and write_ stays open here,
    // so the loop reads only what the peek has announced.
    for (DWORD available = 0;
         read_ && PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && available;) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(read_, buffer, available < sizeof buffer ? available : sizeof buffer, &got,
                      nullptr) ||
            got == 0)
            break;
        // Closes the gaps in place: the three bytes "a", CR, LF become two.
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
