#include "kvodbg/dap/win32/transport.h"

#include <stdio.h>

#include <string>

#include "kvodbg/dap/adapter.h"
#include "kvodbg/dap/framing.h"
#include "kvodbg/session/win32/desktop_start.h"
#include "kvodbg/dap/win32/plugin_backend.h"

namespace kvodbg {
namespace {

// The client's bytes, read by a thread of their own so the session is watched meanwhile.
class InputReader {
  public:
    explicit InputReader(Connection& connection) : connection_(connection) {
        InitializeCriticalSection(&lock_);
        arrived_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    // Only once the thread has ended (join()), or never: it may be in a read.
    ~InputReader() {
        if (thread_) CloseHandle(thread_);
        if (arrived_) CloseHandle(arrived_);
        DeleteCriticalSection(&lock_);
    }
    bool start() {
        thread_ = arrived_ ? CreateThread(nullptr, 0, &InputReader::threadMain, this, 0, nullptr)
                           : nullptr;
        return thread_ != nullptr;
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
    // Ends the thread, where the connection can interrupt its read; false if it cannot.
    bool join() {
        if (!connection_.interrupt()) return false;
        WaitForSingleObject(thread_, INFINITE);
        return true;
    }

  private:
    static DWORD WINAPI threadMain(void* self) {
        static_cast<InputReader*>(self)->readAll();
        return 0;
    }
    void readAll() {
        char buffer[4096];
        for (DWORD got; (got = connection_.read(buffer, sizeof buffer)) > 0;) {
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
    Connection& connection_;
    HANDLE arrived_ = nullptr;
    HANDLE thread_ = nullptr;
    CRITICAL_SECTION lock_;
    std::string bytes_;
    bool ended_ = false;
};

// The standard input and a private duplicate of the standard output.
class PipeConnection : public Connection {
  public:
    PipeConnection(HANDLE input, HANDLE output) : input_(input), output_(output) {}
    DWORD read(char* buffer, DWORD room) override {
        DWORD got = 0;
        return ReadFile(input_, buffer, room, &got, nullptr) ? got : 0;
    }
    bool write(const char* data, size_t size) override {
        size_t done = 0;
        while (done < size) {
            DWORD wrote = 0;
            if (!WriteFile(output_, data + done, static_cast<DWORD>(size - done), &wrote,
                           nullptr) ||
                wrote == 0)
                return false;
            done += wrote;
        }
        return true;
    }

  private:
    HANDLE input_, output_;
};

} // namespace

bool serveSession(Api& api, Connection& connection, const ExtraWake& extra) {
    bool writeFailed = false;
    std::string framed; // kept: a listing of 10,000 variables is a megabyte
    auto send = [&](const std::string& body) {
        frameMessageInto(body, framed);
        if (!writeFailed && !connection.write(framed.data(), framed.size())) writeFailed = true;
    };
    PluginBackend backend(api);
    DapAdapter adapter(backend, send);
    DapFramer framer;
    // A reader that cannot be interrupted (the standard input) lives as long as the
    // process: its thread may still be in a read, or just back from one, when the session
    // ends, and the process ends through ExitProcess.
    InputReader* reader = new InputReader(connection);
    if (!reader->start()) {
        fputs("kvodbg: cannot start reading the protocol\n", stderr);
        delete reader;
        return false;
    }
    while (!adapter.finished() && !writeFailed) {
        bool ended = false;
        // While the script is watched: woken by the channel's paused event or the host's
        // end, and polled every few milliseconds all the same (host output, and a plug-in
        // without events); otherwise only input matters.
        HANDLE wake[5];
        DWORD wakes = adapter.watching() ? backend.wakeHandles(wake, 4) : 0;
        const DWORD ms = !adapter.watching() ? 50 : wakes ? 5 : 1;
        if (extra.event) wake[wakes++] = extra.event;
        const std::string bytes = reader->take(wake, wakes, ms, ended);
        if (extra.event && WaitForSingleObject(extra.event, 0) == WAIT_OBJECT_0) extra.onSet();
        if (!bytes.empty()) framer.feed(bytes.data(), bytes.size());
        std::string text;
        for (DapFramer::Item item; (item = framer.next(text)) != DapFramer::Item::None;) {
            if (item == DapFramer::Item::Message)
                adapter.handleMessage(text);
            else if (item == DapFramer::Item::TooLong)
                adapter.handleBadFrame(text);
            else
                adapter.refuseInput(text);
            if (adapter.finished()) break;
        }
        if (ended && !adapter.finished()) adapter.inputEnded();
        adapter.tick();
    }
    // A client that cannot be written to has gone: its session ends as by a disconnect.
    if (!adapter.finished()) adapter.inputEnded();
    if (reader->join()) delete reader;
    if (!adapter.refusal().empty()) {
        fprintf(stderr, "kvodbg: the client's input is not the protocol (%s): the session ends\n",
                adapter.refusal().c_str());
        fflush(stderr);
        return false;
    }
    return true;
}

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
    static PipeConnection stdio(input, protocol); // as long as its reader: the process
    return serveSession(api, stdio) ? 0 : 1;
}

} // namespace kvodbg
