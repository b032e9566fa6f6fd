#include "kvodbg/win32/dap_transport.h"

#include <stdio.h>

#include <string>

#include "kvodbg/dap_adapter.h"
#include "kvodbg/dap_framing.h"
#include "kvodbg/win32/desktop_start.h"
#include "kvodbg/win32/plugin_backend.h"

namespace kvodbg {
namespace {

// The client's bytes, read by a thread of their own so the session is watched meanwhile.
class InputReader {
  public:
    explicit InputReader(HANDLE input) : input_(input) {
        InitializeCriticalSection(&lock_);
        arrived_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    bool start() {
        return arrived_ && CreateThread(nullptr, 0, &InputReader::threadMain, this, 0, nullptr);
    }
    // Waits up to ms for input or one of the other handles; returns the input that came,
    // and whether the input has ended.
    std::string take(const HANDLE* others, DWORD count, DWORD ms, bool& ended) {
        HANDLE handles[8] = {arrived_};
        DWORD n = 1;
        for (DWORD i = 0; i < count && n < 8; ++i)
            handles[n++] = others[i];
        WaitForMultipleObjects(n, handles, FALSE, ms);
        EnterCriticalSection(&lock_);
        std::string bytes;
        bytes.swap(bytes_);
        ended = ended_ && bytes.empty();
        LeaveCriticalSection(&lock_);
        return bytes;
    }

  private:
    static DWORD WINAPI threadMain(void* self) {
        static_cast<InputReader*>(self)->readAll();
        return 0;
    }
    void readAll() {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(input_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            EnterCriticalSection(&lock_);
            bytes_.append(buffer, got);
            LeaveCriticalSection(&lock_);
            SetEvent(arrived_);
        }
        EnterCriticalSection(&lock_);
        ended_ = true;
        LeaveCriticalSection(&lock_);
        SetEvent(arrived_);
    }
    HANDLE input_;
    HANDLE arrived_ = nullptr;
    CRITICAL_SECTION lock_;
    std::string bytes_;
    bool ended_ = false;
};

} // namespace

int runDebugAdapter(Api& api) {
    startDesktopInBackground(); // before the host's first window needs it
    // The protocol has the original standard output to itself, through a private
    // duplicate: the standard handles are pointed elsewhere before the host starts.
    HANDLE protocol = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                         &protocol, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        fputs("kvodbg: cannot duplicate the standard output\n", stderr);
        return 1;
    }
    HANDLE input = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE), GetCurrentProcess(),
                         &input, 0, FALSE, DUPLICATE_SAME_ACCESS))
        input = GetStdHandle(STD_INPUT_HANDLE);
    bool writeFailed = false;
    auto send = [&](const std::string& body) {
        const std::string framed = frameMessage(body);
        size_t done = 0;
        while (done < framed.size() && !writeFailed) {
            DWORD wrote = 0;
            if (!WriteFile(protocol, framed.data() + done, static_cast<DWORD>(framed.size() - done),
                           &wrote, nullptr) ||
                wrote == 0)
                writeFailed = true;
            done += wrote;
        }
    };

    PluginBackend backend(api);
    DapAdapter adapter(backend, send);
    DapFramer framer;
    // Lives as long as the process: its thread may still be in a read, or just back from
    // one, when the session ends, and the process ends through ExitProcess.
    static InputReader reader(input);
    if (!reader.start()) {
        fputs("kvodbg: cannot start reading the protocol\n", stderr);
        return 1;
    }
    while (!adapter.finished() && !writeFailed) {
        bool ended = false;
        // While the script is watched: woken by the channel's paused event or the host's
        // end, and polled every few milliseconds all the same (host output, and a plug-in
        // without events); otherwise only input matters.
        HANDLE wake[4];
        const DWORD wakes = adapter.watching() ? backend.wakeHandles(wake, 4) : 0;
        const DWORD ms = !adapter.watching() ? 50 : wakes ? 5 : 1;
        const std::string bytes = reader.take(wake, wakes, ms, ended);
        if (!bytes.empty()) framer.feed(bytes.data(), bytes.size());
        std::string text;
        for (DapFramer::Item item; (item = framer.next(text)) != DapFramer::Item::None;) {
            if (item == DapFramer::Item::Message)
                adapter.handleMessage(text);
            else
                adapter.handleBadFrame(text);
            if (adapter.finished()) break;
        }
        if (ended && !adapter.finished()) adapter.inputEnded();
        adapter.tick();
    }
    if (!adapter.finished()) adapter.inputEnded();
    return 0;
}

} // namespace kvodbg
