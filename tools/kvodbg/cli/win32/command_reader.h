// Commands arrive on a reader thread, so the script is watched while the user types.
#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

namespace kvodbg::cli {

class CommandReader {
  public:
    CommandReader() {
        InitializeCriticalSection(&lock_);
        arrived_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    bool start() {
        thread_ = CreateThread(nullptr, 0, &CommandReader::threadMain, this, 0, nullptr);
        return thread_ != nullptr && arrived_ != nullptr;
    }
    // Set whenever a line has come or the input has ended.
    HANDLE arrived() const { return arrived_; }
    // The next line, if one has come; eof is set once input has ended and all was taken.
    bool take(std::string& line, bool& eof);

  private:
    static DWORD WINAPI threadMain(void* self) {
        static_cast<CommandReader*>(self)->readAll();
        return 0;
    }
    void readAll();
    static bool interruptedSince(LONG before);
    void push(const std::vector<std::string>& lines);
    CRITICAL_SECTION lock_;
    HANDLE thread_ = nullptr;
    HANDLE arrived_ = nullptr;
    std::deque<std::string> lines_;
    bool ended_ = false;
};

} // namespace kvodbg::cli
