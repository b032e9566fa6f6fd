#include "kvodbg/cli/win32/command_reader.h"

#include "kvodbg/cli/command_input.h"
#include "kvodbg/cli/win32/prompt.h"

namespace kvodbg::cli {

bool CommandReader::take(std::string& line, bool& eof) {
    EnterCriticalSection(&lock_);
    const bool got = !lines_.empty();
    if (got) {
        line = lines_.front();
        lines_.pop_front();
    }
    eof = !got && ended_;
    LeaveCriticalSection(&lock_);
    return got;
}

// Raw bytes, whatever the input is (see ../command_input.h).
void CommandReader::readAll() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    const bool console = GetConsoleMode(in, &mode) != 0;
    CommandInput input;
    std::vector<std::string> lines;
    char buffer[1024];
    for (;;) {
        const LONG interruptsBefore = g_interrupts;
        DWORD got = 0;
        const BOOL ok = ReadFile(in, buffer, sizeof buffer, &got, nullptr);
        // A console read that a Ctrl-C cut short is no end of the input. The handler
        // runs on a thread of its own and may count the press only after the read has
        // returned: give it time (bounded) before taking an empty read for the end.
        if (console && (!ok || got == 0) && interruptedSince(interruptsBefore)) continue;
        if (!ok || got == 0) break;
        input.feed(buffer, got, lines);
        push(lines);
        lines.clear();
    }
    std::string last;
    if (input.finish(last)) push({last});
    EnterCriticalSection(&lock_);
    ended_ = true;
    LeaveCriticalSection(&lock_);
    SetEvent(arrived_);
}

bool CommandReader::interruptedSince(LONG before) {
    for (int waited = 0; g_interrupts == before && !g_endRequested && waited < 5000; waited += 10)
        Sleep(10);
    return g_interrupts != before;
}

void CommandReader::push(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    EnterCriticalSection(&lock_);
    lines_.insert(lines_.end(), lines.begin(), lines.end());
    LeaveCriticalSection(&lock_);
    SetEvent(arrived_);
}

} // namespace kvodbg::cli
