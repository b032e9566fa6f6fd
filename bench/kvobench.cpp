// kvobench: what debugging costs. Prints one table; every figure is a median over repeated
// runs, beside the reference it is held against, measured in the same run.
//
//   kvobench [--quick]        (run under Wine: see docs/performance.md)
//   kvobench --encode         row 4 alone, for comparing two builds of the encoder
//   kvobench --inspect        row 7 alone
//   kvobench --actions        row 8 alone
//   kvobench --decision       row 8e alone (the host's own work, without the plug-in)
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "common/actions_block.h"
#include "common/win32/actions_mapping.h"
#include "common/win32/value_window.h"
#include "heap_counter.h"
#include "host_decision.h"
#include "kvodbg/values/win32/host_value_client.h"

using namespace kvobench;

namespace {

int runs = 9;
int callsPerRun = 20000;
long heapCalls = 1000000;

struct Row {
    std::string what;
    std::string value;
    std::string reference;
    std::string ratio;
    std::string note;
};
std::vector<Row> table;
double lockPairReferenceNs = 0; // measured in the first rows, reused to explain row 3

std::string fmt(const char* f, double v) {
    char buf[256];
    snprintf(buf, sizeof buf, f, v);
    return buf;
}

void addRow(const std::string& what, double value, const char* unit, const std::string& refName,
            double ref, const std::string& note = "") {
    table.push_back({what, fmt("%.3f ", value) + unit, refName + fmt(" %.3f ", ref) + unit,
                     fmt("%.2f", value / ref), note});
}

std::string mutexNameOf(const std::string& channel) {
    return KVO_MUTEX_NAME_PREFIX + channel;
}

// Nanoseconds per call of fn over callsPerRun calls, median of the runs.
template <class Fn> double nsPerCall(Fn fn) {
    return median(runs, [&] {
        const double t0 = nowSeconds();
        for (int i = 0; i < callsPerRun; ++i)
            fn(i);
        return (nowSeconds() - t0) * 1e9 / callsPerRun;
    });
}

// Nanoseconds per call of one run of callsPerRun calls.
template <class Fn> double oneRunNs(Fn fn) {
    const double t0 = nowSeconds();
    for (int i = 0; i < callsPerRun; ++i)
        fn(i);
    return (nowSeconds() - t0) * 1e9 / callsPerRun;
}

// Debug and the bare lock pair timed in alternating runs, so that a drift of the Wine server
// between runs shows in both alike: {median of Debug, median of the lock pair}.
std::pair<double, double> debugAgainstLockPair(Plugin& debuggee, HANDLE mutex) {
    std::vector<double> debug, lock;
    for (int r = -1; r < runs; ++r) { // run -1 warms up and is not counted
        const double d = oneRunNs([&](int i) { debuggee.Debug(1000, i, 0, 0); });
        const double l = oneRunNs([&](int) {
            WaitForSingleObject(mutex, INFINITE);
            ReleaseMutex(mutex);
        });
        if (r < 0) continue;
        debug.push_back(d);
        lock.push_back(l);
    }
    std::sort(debug.begin(), debug.end());
    std::sort(lock.begin(), lock.end());
    return {debug[debug.size() / 2], lock[lock.size() / 2]};
}

void fillNonMatchingSlots(Plugin& front) {
    for (int s = 0; s < KVO_BREAKPOINT_SLOTS; ++s)
        front.SetBreakPoint(s, 5000 + s, 7, 0);
}

// Rows 1: Debug in one process, the front-end idle.
void benchDebugIdle(Plugin& front, Plugin& debuggee) {
    const std::string name = benchChannelName("idle");
    front.CreateDebugChannel(0, name.c_str(), 0, 0);
    debuggee.OpenDebugChannel(0, name.c_str(), 0, 0);
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexNameOf(name).c_str());

    const auto none = debugAgainstLockPair(debuggee, mutex);
    fillNonMatchingSlots(front);
    const auto full = debugAgainstLockPair(debuggee, mutex);
    front.CloseDebugChannel(0, 0, 0, 0);
    const double inactive = nsPerCall([&](int i) { debuggee.Debug(1000, i, 0, 0); });
    debuggee.CloseDebugChannel(0, 0, 0, 0);
    CloseHandle(mutex);

    lockPairReferenceNs = (none.second + full.second) / 2;
    addRow("1a Debug, no breakpoint in force", none.first, "ns", "lock pair", none.second);
    // The library takes its vector scan when the processor has SSE2, as asked the same way.
    addRow("1b Debug, 256 slots in force, none matching", full.first, "ns", "lock pair",
           full.second,
           IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) ? "vector scan (SSE2)"
                                                                       : "portable scan");
    addRow("1c Debug, block inactive (early return)", inactive, "ns", "lock pair",
           lockPairReferenceNs, "below 1: no lock is taken");
}

// Rows 2: the same with a front-end in another process polling every 10 ms.
int pollerMain(const char* channel, const char* readyName, const char* stopName, bool full) {
    Plugin front("kvodebug.ovx");
    if (front.CreateDebugChannel(0, channel, 0, 0) != 0) return 1;
    if (full) fillNonMatchingSlots(front);
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyName);
    HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, stopName);
    SetEvent(ready);
    KvoLineStatus status;
    while (WaitForSingleObject(stop, 10) == WAIT_TIMEOUT)
        front.GetCurrentLine(&status, 0, 0, 0);
    front.CloseDebugChannel(0, 0, 0, 0);
    return 0;
}

void benchDebugPolled(Plugin& debuggee, bool full) {
    const std::string name = benchChannelName(full ? "polled-full" : "polled");
    const std::string readyName = name + "-ready", stopName = name + "-stop";
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, stopName.c_str());
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string cmd = std::string("\"") + self + "\" --poller " + name + " " + readyName + " " +
                      stopName + (full ? " full" : " none");
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) ||
        WaitForSingleObject(ready, 20000) != WAIT_OBJECT_0) {
        fprintf(stderr, "kvobench: the polling front-end did not start\n");
        exit(2);
    }
    debuggee.OpenDebugChannel(0, name.c_str(), 0, 0);
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexNameOf(name).c_str());
    const auto timed = debugAgainstLockPair(debuggee, mutex);
    debuggee.CloseDebugChannel(0, 0, 0, 0);
    CloseHandle(mutex);
    SetEvent(stop);
    WaitForSingleObject(pi.hProcess, 20000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(ready);
    CloseHandle(stop);
    addRow(full ? "2b Debug, 256 slots, front-end polling every 10 ms"
                : "2a Debug, no breakpoint, front-end polling every 10 ms",
           timed.first, "ns", "lock pair", timed.second);
}

// Rows 5: round trips between the front-end's calls and the debuggee's pause, as a front-end
// sees them: it waits on the channel's "paused" event and reads the state at each wake-up.
struct Spinner {
    Plugin* debuggee;
    std::string channel;
    int linesPerPass = 1000;
    volatile LONG stop = 0;
    volatile LONG opened = 0;
    static DWORD WINAPI run(void* p) {
        auto* self = static_cast<Spinner*>(p);
        self->debuggee->OpenDebugChannel(0, self->channel.c_str(), 0, 0);
        InterlockedExchange(&self->opened, 1);
        for (int i = 0; !self->stop; ++i)
            self->debuggee->Debug(0, i % self->linesPerPass, 0, 0);
        self->debuggee->CloseDebugChannel(0, 0, 0, 0);
        return 0;
    }
    HANDLE start(Plugin& front, const std::string& name) {
        front.CreateDebugChannel(0, name.c_str(), 0, 0);
        channel = name;
        HANDLE thread = CreateThread(nullptr, 0, Spinner::run, this, 0, nullptr);
        while (!opened)
            Sleep(1);
        return thread;
    }
    void end(Plugin& front, HANDLE thread) {
        stop = 1;
        front.ResumeApp(0, 0, 0, 0);
        front.CloseDebugChannel(0, 0, 0, 0);
        WaitForSingleObject(thread, 20000);
        CloseHandle(thread);
    }
};

KvoLineStatus poll(Plugin& front) {
    KvoLineStatus s;
    front.GetCurrentLine(&s, 0, 0, 0);
    return s;
}

HANDLE openPausedEvent(const std::string& channel) {
    HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, (KVO_PAUSED_EVENT_NAME_PREFIX + channel).c_str());
    if (e == nullptr) {
        fprintf(stderr, "kvobench: the channel has no paused event\n");
        exit(2);
    }
    return e;
}

// Returns once the state reads paused at a line other than notAt: read, and while it is not
// so, wait for the next wake-up (bounded: the benchmark must not hang on a lost one).
KvoLineStatus waitForPause(Plugin& front, HANDLE paused, int notAt) {
    for (;;) {
        const KvoLineStatus s = poll(front);
        if (s.state == KVO_STATE_PAUSED && s.line != notAt) return s;
        if (WaitForSingleObject(paused, 20000) != WAIT_OBJECT_0) {
            fprintf(stderr, "kvobench: no pause within 20 s\n");
            exit(2);
        }
    }
}

// The reference for the wake-ups: two threads that wake each other through two auto-reset
// events, microseconds per round trip.
struct PingPong {
    HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    volatile LONG stop = 0;
    static DWORD WINAPI run(void* p) {
        auto* self = static_cast<PingPong*>(p);
        while (WaitForSingleObject(self->ping, INFINITE) == WAIT_OBJECT_0 && !self->stop)
            SetEvent(self->pong);
        return 0;
    }
};

double eventRoundTripUs() {
    PingPong pp;
    HANDLE thread = CreateThread(nullptr, 0, PingPong::run, &pp, 0, nullptr);
    const int trips = 200;
    const double us = median(runs, [&] {
        const double t0 = nowSeconds();
        for (int i = 0; i < trips; ++i) {
            SetEvent(pp.ping);
            WaitForSingleObject(pp.pong, INFINITE);
        }
        return (nowSeconds() - t0) * 1e6 / trips;
    });
    pp.stop = 1;
    SetEvent(pp.ping);
    WaitForSingleObject(thread, 20000);
    CloseHandle(thread);
    CloseHandle(pp.ping);
    CloseHandle(pp.pong);
    return us;
}

// Milliseconds of one take and release of the channel's lock, over a few pairs: the
// reference of rows 5, taken between their trips, since the Wine server's pace drifts.
double lockPairMsNow(HANDLE mutex) {
    const int pairs = 10;
    const double t0 = nowSeconds();
    for (int i = 0; i < pairs; ++i) {
        WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    }
    return (nowSeconds() - t0) * 1e3 / pairs;
}

void benchRoundTrips(Plugin& front, Plugin& debuggee) {
    Spinner spinner;
    spinner.debuggee = &debuggee;
    HANDLE thread = spinner.start(front, benchChannelName("trips"));
    HANDLE paused = openPausedEvent(spinner.channel);
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexNameOf(spinner.channel).c_str());
    std::vector<double> lockPairs;

    const int trips = runs * 3;
    const double breakToPause = median(trips, [&] {
        // Only once the debuggee reports lines again is it running: right after ResumeApp
        // it may still be on its way out of the pause loop, which would be timed as well.
        const int pausedAt = poll(front).line;
        while (poll(front).line == pausedAt) {
        }
        const double t0 = nowSeconds();
        front.BreakApp(0, 0, 0, 0);
        waitForPause(front, paused, -1);
        const double t = nowSeconds() - t0;
        lockPairs.push_back(lockPairMsNow(mutex));
        front.ResumeApp(0, 0, 0, 0);
        return t * 1e3;
    });
    front.BreakApp(0, 0, 0, 0);
    waitForPause(front, paused, -1);
    const double step = median(trips, [&] {
        const int before = poll(front).line;
        const double t0 = nowSeconds();
        front.StepInApp(0, 0, 0, 0);
        waitForPause(front, paused, before);
        const double t = nowSeconds() - t0;
        lockPairs.push_back(lockPairMsNow(mutex));
        return t * 1e3;
    });
    spinner.end(front, thread);
    CloseHandle(paused);
    CloseHandle(mutex);

    // A breakpoint passed over and over, each pass resumed as soon as it is seen: what a
    // hit count or a logpoint costs. A pass is three reported lines, one with the breakpoint.
    const int passes = 1000;
    Spinner looper;
    looper.debuggee = &debuggee;
    looper.linesPerPass = 3;
    thread = looper.start(front, benchChannelName("passes"));
    paused = openPausedEvent(looper.channel);
    mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexNameOf(looper.channel).c_str());
    front.SetBreakPoint(0, 0, 1, 0);
    std::vector<double> passLockPairs;
    const double passesS = median(runs < 3 ? runs : 3, [&] {
        const double t0 = nowSeconds();
        for (int i = 0; i < passes; ++i) {
            waitForPause(front, paused, -1);
            front.ResumeApp(0, 0, 0, 0);
        }
        const double t = nowSeconds() - t0;
        waitForPause(front, paused, -1);
        passLockPairs.push_back(lockPairMsNow(mutex)); // while paused: the lock is free
        front.ResumeApp(0, 0, 0, 0);
        return t;
    });
    front.ClearBreakPoint(0, 0, 0, 0);
    looper.end(front, thread);
    CloseHandle(paused);
    CloseHandle(mutex);

    const double lockPairMs = medianOf(lockPairs);
    const double passLockPairMs = medianOf(passLockPairs);
    const double wakeUs = eventRoundTripUs();
    table.push_back(
        {"5a StepInApp to the next pause, waiting on \"paused\"", fmt("%.3f ms", step),
         fmt("lock pair %.3f ms", lockPairMs), fmt("%.1f", step / lockPairMs),
         fmt("%.0f steps/s; the lock pair timed between the trips; target <= 10", 1e3 / step)});
    table.push_back({"5b BreakApp on a running loop to state 1", fmt("%.3f ms", breakToPause),
                     fmt("lock pair %.3f ms", lockPairMs), fmt("%.1f", breakToPause / lockPairMs),
                     "the debuggee pauses at its next line"});
    table.push_back({"5c " + std::to_string(passes) + " passes of a breakpoint resumed at once",
                     fmt("%.3f s", passesS), "target 1.000 s", fmt("%.2f", passesS / 1.0),
                     fmt("%.3f ms a pass of 3 lines", passesS * 1e3 / passes) +
                         fmt(" = %.1f lock pairs", passesS * 1e3 / passes / passLockPairMs) +
                         fmt(" of %.3f ms", passLockPairMs)});
    table.push_back({"5d two threads waking each other by events", fmt("%.1f us", wakeUs),
                     fmt("lock pair %.1f us", lockPairMs * 1e3),
                     fmt("%.2f", wakeUs / 1e3 / lockPairMs),
                     "one round trip: two sets, two wake-ups"});
}

// A scratch directory of this run under the temporary directory.
std::string tempDirectory(const char* tag) {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    std::string dir =
        std::string(base) + "kvobench-" + tag + "-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

// Row 3: a script run by the reference host, plain and instrumented under the debugger.
double runPlain(const std::string& host, const std::string& script) {
    std::string cmd = "\"" + host + "\" \"" + script + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const double t0 = nowSeconds();
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        fprintf(stderr, "kvobench: cannot start %s\n", host.c_str());
        exit(2);
    }
    WaitForSingleObject(pi.hProcess, 120000);
    const double t = nowSeconds() - t0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return t;
}

double runDebugged(Plugin& front, const std::string& host, const std::string& instrumented) {
    const std::string name = benchChannelName("script");
    front.CreateDebugChannel(0, name.c_str(), 0, 0);
    const std::string cmd = "\"" + host + "\" --channel " + name + " \"" + instrumented + "\"";
    const double t0 = nowSeconds();
    if (front.DebugExec(0, cmd.c_str(), 0, 0) != 0) {
        fprintf(stderr, "kvobench: DebugExec of the host failed\n");
        exit(2);
    }
    // The host closes its side when the script ends: state 2.
    KvoLineStatus s;
    do {
        Sleep(1);
        front.GetCurrentLine(&s, 0, 0, 0);
    } while (s.state != KVO_STATE_CLOSED && nowSeconds() - t0 < 120);
    const double t = nowSeconds() - t0;
    front.CloseDebugHandle(0, 0, 0, 0);
    front.CloseDebugChannel(0, 0, 0, 0);
    return t;
}

void benchScript(Plugin& front) {
    const std::string host = programDirectory() + "kvorun.exe";
    if (GetFileAttributesA(host.c_str()) == INVALID_FILE_ATTRIBUTES) {
        table.push_back(
            {"3 script under the reference host", "-", "-", "-", "kvorun.exe not built"});
        return;
    }
    const std::string dir = tempDirectory("script");
    const std::string out = dir + "\\out";
    CreateDirectoryA(out.c_str(), nullptr);
    const std::string script = dir + "\\loop.as";
    const int iterations = 20000;
    FILE* f = fopen(script.c_str(), "wb");
    fprintf(f, "x = 0\r\nrepeat %d\r\n\tx += cnt \\ 7\r\nloop\r\n", iterations);
    fclose(f);
    front.DBOutDir(0, out.c_str(), 0, 0);
    char list[KVO_FILE_LIST_BUFFER];
    front.DBEncode(list, script.c_str(), 0, 0);
    const int scriptRuns = runs < 5 ? runs : 5;
    const double plain = median(scriptRuns, [&] { return runPlain(host, script); });
    const double debugged =
        median(scriptRuns, [&] { return runDebugged(front, host, out + "\\000.ds"); });
    const double lines = 2.0 * iterations + 2;
    const double perLineNs = (debugged - plain) / lines * 1e9;
    table.push_back({fmt("3 script of %.0f lines run, under the debugger", lines),
                     fmt("%.3f s", debugged), fmt("plain run %.3f s", plain),
                     fmt("%.2f", debugged / plain),
                     fmt("both include starting the host; %.0f ns more per line", perLineNs) +
                         fmt(" = %.2f x the lock pair of row 1", perLineNs / lockPairReferenceNs)});
    DeleteFileA(script.c_str());
    DeleteFileA((out + "\\000.ds").c_str());
    DeleteFileA((out + "\\000.as").c_str());
    RemoveDirectoryA(out.c_str());
    RemoveDirectoryA(dir.c_str());
}

// Row 4: DBEncode of a generated script set against a plain copy of the same bytes.

// Every line kind: statements, labels, else lines, directives, blank lines, includes. Each
// pattern takes the line's number (twice at most; unused arguments are ignored).
size_t writeScript(const std::string& path, int lines, const char* include) {
    static const char* const kLines[] = {
        "*label%d\r\n",         "\tx = x + %d : y = x * 3 ; a comment\r\n",
        "\tif x > %d {\r\n",    "\t\tmes \"line %d of the generated script\"\r\n",
        "\t} else {\r\n",       "#define VALUE%d %d\r\n",
        "else : y = y - 1\r\n", "\r\n",
    };
    FILE* f = fopen(path.c_str(), "wb");
    size_t bytes = 0;
    if (include != nullptr) bytes += fprintf(f, "#include \"%s\"\r\n", include);
    for (int i = 0; i < lines; ++i)
        bytes += fprintf(f, kLines[i % 8], i, i);
    fclose(f);
    return bytes;
}

// Reads the file once and writes it twice, in calls of at most `block` bytes (0: whole).
void plainCopy(const std::string& from, const std::string& outDir, int index,
               std::vector<char>& buffer, size_t block = 0) {
    FILE* in = fopen(from.c_str(), "rb");
    size_t n = 0;
    for (size_t got;
         (got = fread(buffer.data() + n, 1, block ? block : buffer.size() - n, in)) > 0;)
        n += got;
    fclose(in);
    for (const char* ext : {"ds", "as"}) {
        char name[MAX_PATH];
        snprintf(name, sizeof name, "%s\\%03d.%s", outDir.c_str(), index, ext);
        FILE* out = fopen(name, "wb");
        for (size_t done = 0; done < n;) {
            const size_t len = block && n - done > block ? block : n - done;
            fwrite(buffer.data() + done, 1, len, out);
            done += len;
        }
        fclose(out);
    }
}

void benchEncode(Plugin& front) {
    const std::string dir = tempDirectory("encode");
    const std::string out = dir + "\\out";
    const std::string copyOut = dir + "\\copy";
    CreateDirectoryA(out.c_str(), nullptr);
    CreateDirectoryA(copyOut.c_str(), nullptr);
    const char* names[] = {"main.as", "a.as", "b.as", "c.as"};
    const int linesPerFile = 40000;
    size_t bytes = 0;
    for (int i = 0; i < 4; ++i)
        bytes += writeScript(dir + "\\" + names[i], linesPerFile, i < 3 ? names[i + 1] : nullptr);
    front.DBOutDir(0, out.c_str(), 0, 0);
    const std::string mainPath = dir + "\\main.as";
    char list[KVO_FILE_LIST_BUFFER];
    const double encode = median(runs, [&] {
        const double t0 = nowSeconds();
        if (front.DBEncode(list, mainPath.c_str(), 0, 0) != 0) {
            fprintf(stderr, "kvobench: DBEncode failed\n");
            exit(2);
        }
        return nowSeconds() - t0;
    });
    std::vector<char> buffer(bytes);
    const double copy = median(runs, [&] {
        const double t0 = nowSeconds();
        for (int i = 0; i < 4; ++i)
            plainCopy(dir + "\\" + names[i], copyOut, i, buffer);
        return nowSeconds() - t0;
    });
    // The encoder reads and writes in 4 KB blocks; under Wine each such call costs about as
    // much as the rewriting of the bytes in it, so the same copy is timed that way too.
    const double blockCopy = median(runs, [&] {
        const double t0 = nowSeconds();
        for (int i = 0; i < 4; ++i)
            plainCopy(dir + "\\" + names[i], copyOut, i, buffer, 4096);
        return nowSeconds() - t0;
    });
    const double mb = bytes / 1e6;
    table.push_back({fmt("4a DBEncode of 4 files, %.1f MB, every line kind", mb),
                     fmt("%.1f MB/s", mb / encode), fmt("plain copy %.1f MB/s", mb / copy),
                     fmt("%.2f", copy / encode),
                     "copy: each file read once and written twice, like the encoder's outputs"});
    table.push_back({"4b the same plain copy in calls of 4 KB", fmt("%.1f MB/s", mb / blockCopy),
                     fmt("plain copy %.1f MB/s", mb / copy), fmt("%.2f", copy / blockCopy),
                     fmt("the encoder's 4 KB blocks alone take %.0f %% of its time",
                         100.0 * blockCopy / encode)});
    for (int i = 0; i < 4; ++i) {
        DeleteFileA((dir + "\\" + names[i]).c_str());
        for (const std::string& d : {out, copyOut})
            for (const char* ext : {"ds", "as"}) {
                char name[MAX_PATH];
                snprintf(name, sizeof name, "%s\\%03d.%s", d.c_str(), i, ext);
                DeleteFileA(name);
            }
    }
    RemoveDirectoryA(out.c_str());
    RemoveDirectoryA(copyOut.c_str());
    RemoveDirectoryA(dir.c_str());
}

// Row 7: one evaluate asked of the reference host while it is paused, as the session core
// asks it (kvodbg/values/win32/host_value_client.h): the state read, a fresh answer buffer,
// the request sent to the host's window, answered on the script's thread inside the pause
// loop, read back.
void benchInspect(Plugin& front) {
    const std::string host = programDirectory() + "kvorun.exe";
    if (GetFileAttributesA(host.c_str()) == INVALID_FILE_ATTRIBUTES) {
        table.push_back({"7 evaluate through a pause", "-", "-", "-", "kvorun.exe not built"});
        return;
    }
    const std::string dir = tempDirectory("inspect");
    const std::string out = dir + "\\out";
    CreateDirectoryA(out.c_str(), nullptr);
    const std::string script = dir + "\\paused.as";
    FILE* f = fopen(script.c_str(), "wb");
    fputs("total = 41\r\nmes total\r\n", f);
    fclose(f);
    front.DBOutDir(0, out.c_str(), 0, 0);
    char list[KVO_FILE_LIST_BUFFER];
    front.DBEncode(list, script.c_str(), 0, 0);
    const std::string name = benchChannelName("inspect");
    front.CreateDebugChannel(0, name.c_str(), 0, 0);
    front.SetBreakPoint(0, 0, 1, 0);
    HANDLE paused = openPausedEvent(name);
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexNameOf(name).c_str());
    const std::string cmd = "\"" + host + "\" --channel " + name + " \"" + out + "\\000.ds\"";
    // The host's window answers the front-end that started it without bound, others only a
    // few a slice of time: the token handed to it in the environment says which is which.
    const std::string token = kvodbg::newSessionToken();
    SetEnvironmentVariableA(kvotools::kInspectTokenVariable, token.c_str());
    if (front.DebugExec(0, cmd.c_str(), 0, 0) != 0) {
        fprintf(stderr, "kvobench: DebugExec of the host failed\n");
        exit(2);
    }
    SetEnvironmentVariableA(kvotools::kInspectTokenVariable, nullptr);
    kvodbg::HostProcess process;
    process.find(host);
    waitForPause(front, paused, -1);
    kvodbg::HostInspector inspector(front, process);
    inspector.setToken(token);
    std::vector<double> lockPairs;
    const int asks = 50;
    const double askMs = median(runs, [&] {
        const double t0 = nowSeconds();
        for (int i = 0; i < asks; ++i) {
            const auto r = inspector.evaluate("total + 1");
            if (!r.ok() || r.value.value != "42") {
                fprintf(stderr, "kvobench: evaluate: %s\n", r.message.c_str());
                exit(2);
            }
        }
        const double t = (nowSeconds() - t0) * 1e3 / asks;
        lockPairs.push_back(lockPairMsNow(mutex));
        return t;
    });
    front.ResumeApp(0, 0, 0, 0);
    KvoLineStatus s;
    const double t0 = nowSeconds();
    do {
        Sleep(1);
        front.GetCurrentLine(&s, 0, 0, 0);
    } while (s.state != KVO_STATE_CLOSED && nowSeconds() - t0 < 20);
    front.CloseDebugHandle(0, 0, 0, 0);
    front.CloseDebugChannel(0, 0, 0, 0);
    CloseHandle(paused);
    CloseHandle(mutex);
    process.forget();
    const double lockPairMs = medianOf(lockPairs);
    table.push_back({"7 evaluate asked of kvorun paused, answer read back", fmt("%.3f ms", askMs),
                     fmt("lock pair %.3f ms", lockPairMs), fmt("%.1f", askMs / lockPairMs),
                     fmt("%.0f evaluates/s; the lock pair timed between the runs", 1e3 / askMs)});
    for (const char* ext : {"ds", "as"})
        DeleteFileA((out + "\\000." + ext).c_str());
    DeleteFileA(script.c_str());
    RemoveDirectoryA(out.c_str());
    RemoveDirectoryA(dir.c_str());
}

// Row 8: hot loops under the reference host with the front-end's actions decided in the
// host (include/kvodebug_values.h's actions block). The script runs three identical loops one
// after the other, A, B and C, and the front-end times each by the line the host last
// reported, polled every millisecond or so: back to back in one process, the loops meet the
// same Wine server. A breakpoint whose condition is false sits on B's body, so B against A
// and C gives its cost a hit; a watch acts on every line, so the loops of a run with a watch
// are held against those of a run with an empty block, and these against a run with none,
// in alternating rounds.
struct LoopTimes {
    double a = 0, b = 0, c = 0; // seconds of each loop
};

LoopTimes runLoops(Plugin& front, const std::string& host, const std::string& script, int32_t markB,
                   int32_t markC, int32_t endLine, const kvotools::ActionSet* set) {
    const std::string name = benchChannelName("actions");
    front.CreateDebugChannel(0, name.c_str(), 0, 0);
    kvotools::ActionsMapping block;
    if (set) {
        std::string bytes, why;
        if (!block.create(name, 65536) || !kvotools::encodeActions(*set, bytes, why) ||
            !kvotools::publishActions(block.writableView(), block.room(), bytes)) {
            fprintf(stderr, "kvobench: the actions block could not be made %s\n", why.c_str());
            exit(2);
        }
    }
    const std::string cmd = "\"" + host + "\" --channel " + name + " \"" + script + "\"";
    if (front.DebugExec(0, cmd.c_str(), 0, 0) != 0) {
        fprintf(stderr, "kvobench: DebugExec of the host failed\n");
        exit(2);
    }
    // The first time each phase is seen: A from the first line on, B from its mark, C from
    // its mark, the end from the last line (or the channel closed).
    double seen[4] = {0, 0, 0, 0};
    const double t0 = nowSeconds();
    KvoLineStatus s;
    for (;;) {
        front.GetCurrentLine(&s, 0, 0, 0);
        const double t = nowSeconds();
        const int phase = s.state == KVO_STATE_CLOSED ? 3
                          : s.line < 0                ? -1
                          : s.line >= endLine         ? 3
                          : s.line >= markC           ? 2
                          : s.line >= markB           ? 1
                                                      : 0;
        for (int p = 0; p <= phase; ++p)
            if (seen[p] == 0) seen[p] = t;
        if (phase == 3 || t - t0 > 120) break;
        Sleep(1);
    }
    while (s.state != KVO_STATE_CLOSED && nowSeconds() - t0 < 120) {
        Sleep(1);
        front.GetCurrentLine(&s, 0, 0, 0);
    }
    front.CloseDebugHandle(0, 0, 0, 0);
    front.CloseDebugChannel(0, 0, 0, 0);
    return {seen[1] - seen[0], seen[2] - seen[1], seen[3] - seen[2]};
}

// The "_d F,L" of the instrumented line that holds text.
bool reportedPosition(const std::string& instrumented, const char* text, int32_t& file,
                      int32_t& line) {
    FILE* f = fopen(instrumented.c_str(), "rb");
    if (!f) return false;
    char buffer[512];
    bool found = false;
    while (!found && fgets(buffer, sizeof buffer, f)) {
        const char* at = strstr(buffer, "_d ");
        found = at && strstr(buffer, text) && sscanf(at, "_d %d,%d", &file, &line) == 2;
    }
    fclose(f);
    return found;
}

// Row 8e: the host's own work for a false condition, apart from the plug-in's lock pair; held
// against a line through the plug-in (row 8b's) when one was timed.
void benchHostDecision(double lineNs) {
    const int rounds = runs < 5 ? runs : 5;
    const HostDecision own =
        timeHostDecision(rounds * 2 + 1, callsPerRun < 20000 ? 200000 : 1000000);
    table.push_back(
        {"8e the host's own work for a false condition, a hit, without the plug-in",
         fmt("%.0f ns", own.conditionNs), fmt("a pass %.0f ns", own.passNs),
         lineNs > 0 ? fmt("%.4f", own.conditionNs / lineNs) : "-",
         lineNs > 0 ? fmt("against a line of 8b, %.0f ns, most of it Debug's lock pair", lineNs)
                    : "a pass: two lines of the host's own work, without Debug"});
}

void benchHostActions(Plugin& front) {
    const std::string host = programDirectory() + "kvorun.exe";
    if (GetFileAttributesA(host.c_str()) == INVALID_FILE_ATTRIBUTES) {
        table.push_back({"8 actions decided in the host", "-", "-", "-", "kvorun.exe not built"});
        return;
    }
    const std::string dir = tempDirectory("actions");
    const std::string out = dir + "\\out";
    CreateDirectoryA(out.c_str(), nullptr);
    const std::string script = dir + "\\loops.as";
    const int passes = callsPerRun < 20000 ? 1500 : 4000;
    FILE* f = fopen(script.c_str(), "wb");
    fprintf(f, "y = 1\r\na = 0 : b = 0 : c = 0\r\n");
    for (const char* v : {"a", "b", "c"})
        fprintf(f, "mark_%s = 1\r\nrepeat %d\r\n\t%s += cnt \\ 7\r\nloop\r\n", v, passes, v);
    fprintf(f, "done = 1\r\n");
    fclose(f);
    front.DBOutDir(0, out.c_str(), 0, 0);
    char list[KVO_FILE_LIST_BUFFER];
    if (front.DBEncode(list, script.c_str(), 0, 0) != 0) {
        fprintf(stderr, "kvobench: DBEncode of the loops failed\n");
        exit(2);
    }
    const std::string instrumented = out + "\\000.ds";
    int32_t file = 0, bodyB = 0, markB = 0, markC = 0, end = 0;
    if (!reportedPosition(instrumented, "b += cnt", file, bodyB) ||
        !reportedPosition(instrumented, "mark_b", file, markB) ||
        !reportedPosition(instrumented, "mark_c", file, markC) ||
        !reportedPosition(instrumented, "done", file, end)) {
        fprintf(stderr, "kvobench: the loops were not found in %s\n", instrumented.c_str());
        exit(2);
    }
    kvotools::Action condition;
    condition.id = 1;
    condition.file = file;
    condition.line = bodyB;
    condition.condition = "b < 0"; // never true: b only grows
    // Never hit: y is written before the loops (the watch's value stays 0) and never in them;
    // a, b and c are written at every pass, so a watch on a is compared after each write.
    kvotools::Action quiet, busy;
    quiet.id = 2;
    quiet.kind = busy.kind = KVO_ACTION_WATCH;
    quiet.expression = "y > 5";
    busy.id = 3;
    busy.expression = "a < 0";
    const kvotools::ActionSet empty, conditional{0, {condition}}, watched{0, {quiet}},
        watchedBusy{0, {busy}};
    const kvotools::ActionSet* variants[] = {nullptr, &empty, &conditional, &watched, &watchedBusy};
    const int kinds = 5;
    std::vector<double> whole[kinds], hitRatios;
    const int rounds = runs < 5 ? runs : 5;
    for (int r = 0; r < rounds; ++r)
        for (int v = 0; v < kinds; ++v) {
            const LoopTimes t = runLoops(front, host, instrumented, markB, markC, end, variants[v]);
            whole[v].push_back(t.a + t.b + t.c);
            // B's extra time over its neighbours' a pass, against a line of theirs (two
            // lines a pass: the body and the loop).
            if (v == 2) hitRatios.push_back(1 + 2 * (t.b - (t.a + t.c) / 2) / ((t.a + t.c) / 2));
        }
    const double lines = 3.0 * 2 * passes;
    double perLine[kinds];
    for (int v = 0; v < kinds; ++v)
        perLine[v] = medianOf(whole[v]) / lines * 1e9;
    const double hitRatio = medianOf(hitRatios);
    table.push_back({"8a a line of a hot loop, an empty actions block", fmt("%.0f ns", perLine[1]),
                     fmt("no block %.0f ns", perLine[0]), fmt("%.2f", perLine[1] / perLine[0]),
                     "the generation read and the line's look-up, beside Debug"});
    table.push_back({"8b a breakpoint whose condition is false, decided in the host, a hit",
                     fmt("%.0f ns", perLine[2] * hitRatio), fmt("line %.0f ns", perLine[2]),
                     fmt("%.2f", hitRatio),
                     "target <= 1.5; against the loops beside it in the same run"});
    table.push_back({"8c a watch that is never hit, a line", fmt("%.0f ns", perLine[3]),
                     fmt("line 8a %.0f ns", perLine[1]), fmt("%.2f", perLine[3] / perLine[1]),
                     "target <= 1.5; its variable is not written in the loops"});
    table.push_back({"8d a watch never hit whose variable is written at every pass, a line",
                     fmt("%.0f ns", perLine[4]), fmt("line 8a %.0f ns", perLine[1]),
                     fmt("%.2f", perLine[4] / perLine[1]), "compared after each write"});
    benchHostDecision(perLine[2]);
    for (const char* ext : {"ds", "as"})
        DeleteFileA((out + "\\000." + ext).c_str());
    DeleteFileA(script.c_str());
    RemoveDirectoryA(out.c_str());
    RemoveDirectoryA(dir.c_str());
}

// Row 6: heap blocks allocated by the library during a million Debug calls.
void benchHeap(Plugin& front, Plugin& debuggee) {
    const int patched =
        countHeapAllocationsOf(front.module) + countHeapAllocationsOf(debuggee.module);
    const std::string name = benchChannelName("heap");
    front.CreateDebugChannel(0, name.c_str(), 0, 0);
    debuggee.OpenDebugChannel(0, name.c_str(), 0, 0);
    fillNonMatchingSlots(front);
    const long before = heapAllocations();
    for (long i = 0; i < heapCalls; ++i)
        debuggee.Debug(1000, static_cast<int32_t>(i), 0, 0);
    const long blocks = heapAllocations() - before;
    debuggee.CloseDebugChannel(0, 0, 0, 0);
    front.CloseDebugChannel(0, 0, 0, 0);

    WIN32_FILE_ATTRIBUTE_DATA attr{};
    GetFileAttributesExA((programDirectory() + "kvodebug.ovx").c_str(), GetFileExInfoStandard,
                         &attr);
    table.push_back({fmt("6a heap blocks during %.0f Debug calls", static_cast<double>(heapCalls)),
                     std::to_string(blocks), "must be 0", "-",
                     std::to_string(patched) + " allocator imports watched"});
    table.push_back({"6b size of kvodebug.ovx", fmt("%.1f KiB", attr.nFileSizeLow / 1024.0), "-",
                     "-", "runtime linked statically"});
}

void printTable() {
    size_t w[4] = {4, 5, 9, 5};
    for (const Row& r : table) {
        w[0] = std::max(w[0], r.what.size());
        w[1] = std::max(w[1], r.value.size());
        w[2] = std::max(w[2], r.reference.size());
        w[3] = std::max(w[3], r.ratio.size());
    }
    printf("| %-*s | %-*s | %-*s | %-*s | note |\n", int(w[0]), "what", int(w[1]), "value",
           int(w[2]), "reference", int(w[3]), "ratio");
    printf("|%s|%s|%s|%s|---|\n", std::string(w[0] + 2, '-').c_str(),
           std::string(w[1] + 2, '-').c_str(), std::string(w[2] + 2, '-').c_str(),
           std::string(w[3] + 2, '-').c_str());
    for (const Row& r : table)
        printf("| %-*s | %-*s | %-*s | %-*s | %s |\n", int(w[0]), r.what.c_str(), int(w[1]),
               r.value.c_str(), int(w[2]), r.reference.c_str(), int(w[3]), r.ratio.c_str(),
               r.note.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && strcmp(argv[1], "--poller") == 0)
        return pollerMain(argv[2], argv[3], argv[4], strcmp(argv[5], "full") == 0);
    if (argc == 2 && strcmp(argv[1], "--quick") == 0) {
        runs = 3;
        callsPerRun = 2000;
        heapCalls = 20000;
    }
    Plugin front("kvodebug.ovx");
    if (argc == 2 && strcmp(argv[1], "--encode") == 0) {
        benchEncode(front);
        printf("kvobench: median of %d runs\n\n", runs);
        printTable();
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--actions") == 0) {
        benchHostActions(front);
        printf("kvobench: median of %d runs\n\n", runs < 5 ? runs : 5);
        printTable();
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--decision") == 0) {
        benchHostDecision(0);
        printf("kvobench: median of %d runs\n\n", runs < 5 ? 2 * runs + 1 : 11);
        printTable();
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--inspect") == 0) {
        benchInspect(front);
        printf("kvobench: median of %d runs\n\n", runs);
        printTable();
        return 0;
    }
    Plugin debuggee("kvodebug2.ovx");
    benchDebugIdle(front, debuggee);
    benchDebugPolled(debuggee, false);
    benchDebugPolled(debuggee, true);
    benchScript(front);
    benchEncode(front);
    benchRoundTrips(front, debuggee);
    benchHeap(front, debuggee);
    benchInspect(front);
    benchHostActions(front);
    printf("kvobench: median of %d runs of %d calls each\n\n", runs, callsPerRun);
    printTable();
    return 0;
}
