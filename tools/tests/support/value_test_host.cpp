// value_test_host --channel NAME [--errors FILE] SCRIPT: a host for the inspection tests,
// started by the session core in place of kvorun. It keeps the host's contract of the
// plug-in (opens the channel, registers its window, reports lines 0, 1 and 2 of file 0 with
// Debug, closes the channel) and ignores the script. How it answers inspection requests on
// its window is the test's choice, by the environment variable KVO_TEST_HOST_MODE:
//   plain    offers no inspection at all (no property on its window)
//   answer   answers 'variables' (depth: the pauses it is in; line: the line it reports;
//            and what was assigned) and 'assign' of a decimal number; no other request
//   hang     as answer, but waits in its window procedure at the first request until the
//            event named by KVO_TEST_HOST_RELEASE is set (bounded, so it cannot outlive a
//            failed test by much)
//   die      ends its own process in its window procedure at the first request
//   fault    faults (an access violation) in its window procedure at the first request
//   nested   as answer; an assign of 'nest' makes it report line 1 from its window
//            procedure, inside the pause at line 0 (a nested pause); else line 1 is skipped
//   stale    as answer, but under the id of the request after it
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "common/win32/value_window.h"
#include "common/win32/plugin_loader.h"
#include "kvodebug.h"

namespace {

constexpr DWORD kPatienceMs = 20000;
constexpr UINT kNestMessage = WM_APP + 1;

std::string mode;
KvoExports plugin;
HWND window = nullptr;
int depth = 0;       // Debug calls in progress: the pauses this host is in
int32_t current = 0; // the line last reported
std::map<std::string, long> assigned;
bool firstRequest = true;

void report(int32_t line) {
    const int32_t outer = current;
    current = line;
    ++depth;
    plugin.Debug(0, line, 0, 0);
    --depth;
    current = outer;
}

kvotools::InspectReply respond(const kvotools::InspectRequest& r) {
    if (depth == 0) return {KVO_INSPECT_NOT_PAUSED, {}};
    if (r.kind == KVO_INSPECT_VARIABLES) {
        kvotools::InspectReply reply;
        reply.fields = {"depth", "int", std::to_string(depth),
                        "line",  "int", std::to_string(current)};
        for (const auto& a : assigned)
            reply.fields.insert(reply.fields.end(), {a.first, "int", std::to_string(a.second)});
        return reply;
    }
    if (r.kind == KVO_INSPECT_ASSIGN) {
        char* end = nullptr;
        const long value = strtol(r.fields[1].c_str(), &end, 10);
        if (r.fields[1].empty() || *end != '\0') return {KVO_INSPECT_FAILED, {"not a number"}};
        assigned[r.fields[0]] = value;
        if (mode == "nested" && r.fields[0] == "nest") PostMessageA(window, kNestMessage, 0, 0);
        return {KVO_INSPECT_OK, {"int", std::to_string(value)}};
    }
    return {KVO_INSPECT_UNKNOWN_KIND, {}};
}

// The first request of the modes that misbehave, before it is answered.
void misbehave() {
    if (!firstRequest) return;
    firstRequest = false;
    if (mode == "die") TerminateProcess(GetCurrentProcess(), 9);
    if (mode == "fault") *static_cast<volatile int*>(nullptr) = 1;
    if (mode == "hang") {
        const char* name = getenv("KVO_TEST_HOST_RELEASE");
        HANDLE release = name ? OpenEventA(SYNCHRONIZE, FALSE, name) : nullptr;
        if (release) {
            WaitForSingleObject(release, kPatienceMs);
            CloseHandle(release);
        }
    }
}

LRESULT CALLBACK windowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA && mode != "plain" && kvotools::isInspectionRequest(lParam)) {
        misbehave();
        if (mode != "stale") return kvotools::answerInspectionRequest(lParam, respond);
        // Answers as if it were the next request: the front-end must not take it.
        COPYDATASTRUCT copy = *reinterpret_cast<COPYDATASTRUCT*>(lParam);
        std::string bytes(static_cast<const char*>(copy.lpData), copy.cbData);
        if (bytes.size() >= sizeof(KvoInspectRequest)) ++bytes[offsetof(KvoInspectRequest, id)];
        copy.lpData = &bytes[0];
        return kvotools::answerInspectionRequest(reinterpret_cast<LPARAM>(&copy), respond);
    }
    if (message == kNestMessage) {
        report(1);
        return 0;
    }
    return DefWindowProcA(w, message, wParam, lParam);
}

// The plug-in reads the handle at byte offset 52 of the host's window record.
struct WindowRecord {
    char fields[KVO_WINDOW_RECORD_HANDLE_OFFSET];
    HWND handle;
};

} // namespace

int main(int argc, char** argv) {
    const char* channel = nullptr;
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "--channel") == 0) channel = argv[i + 1];
    const char* m = getenv("KVO_TEST_HOST_MODE");
    mode = m ? m : "answer";
    HMODULE module = kvotools::loadPluginBesideProgram();
    if (!channel || !module || kvotools::resolveExports(module, plugin)) return 3;
    if (plugin.OpenDebugChannel(0, channel, 0, 0) != KVO_OK) return 3;

    WNDCLASSA wc = {};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "inspectTestHost";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, wc.lpszClassName, "inspect test host", WS_OVERLAPPEDWINDOW, 0, 0,
                             200, 100, nullptr, nullptr, wc.hInstance, nullptr);
    WindowRecord record = {};
    record.handle = window;
    plugin.RegisterDebugWindow(&record, 0, 0, 0);
    if (mode != "plain") kvotools::offerInspection(window);

    report(0);
    if (mode != "nested") report(1);
    report(2);

    kvotools::withdrawInspection(window);
    plugin.CloseDebugChannel(0, 0, 0, 0);
    DestroyWindow(window);
    return 0;
}
