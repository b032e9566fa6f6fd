// value_test_host --channel NAME [--errors FILE] SCRIPT: a host for the inspection tests,
// started by the session core in place of kvorun. It keeps the host's contract of the
// plug-in (opens the channel, registers its window, reports lines 0, 1 and 2 of file 0 with
// Debug, closes the channel) and ignores the script. How it answers inspection requests on
// its window is the test's choice, by the environment variable KVO_TEST_HOST_MODE:
//   plain    offers no inspection at all (no property on its window)
//   answer   answers 'variables' (depth: the pauses it is in; line: the line it reports;
//            and what was assigned), 'evaluate' of one of those names, 'assign' of a decimal
//            number and, in version 2, 'stop reason' ("none"); no other request
//   hang     as answer, but waits in its window procedure at the first request until the
//            event named by KVO_TEST_HOST_RELEASE is set (bounded, so it cannot outlive a
//            failed test by much)
//   die      ends its own process in its window procedure at the first request
//   fault    faults (an access violation) in its window procedure at the first request
//   nested   as answer; an assign of 'nest' makes it report line 1 from its window
//            procedure, inside the pause at line 0 (a nested pause); else line 1 is skipped
//   stale    as answer, but under the id of the request after it
// KVO_TEST_HOST_VERSION (default 2) is the version its window says it speaks; it answers
// requests of that version and below, each in its own version's fields.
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
uint32_t speaks = KVO_INSPECT_VERSION;

// A variable in its request's version: name, type, (dims,) value.
void addVariable(kvotools::Fields& fields, const std::string& name, long value, uint32_t version) {
    fields.push_back(name);
    fields.push_back("int");
    if (version >= 2) fields.push_back("");
    fields.push_back(std::to_string(value));
}

void report(int32_t line) {
    const int32_t outer = current;
    current = line;
    ++depth;
    plugin.Debug(0, line, 0, 0);
    --depth;
    current = outer;
}

kvotools::InspectReply respond(const kvotools::InspectRequest& r) {
    if (r.version > speaks) return {KVO_INSPECT_OTHER_VERSION, {}};
    if (depth == 0) return {KVO_INSPECT_NOT_PAUSED, {}};
    std::map<std::string, long> values = assigned;
    values["depth"] = depth;
    values["line"] = current;
    if (r.kind == KVO_INSPECT_VARIABLES) {
        kvotools::InspectReply reply;
        addVariable(reply.fields, "depth", depth, r.version);
        addVariable(reply.fields, "line", current, r.version);
        for (const auto& a : assigned)
            addVariable(reply.fields, a.first, a.second, r.version);
        return reply;
    }
    const auto typed = [&r](long value) {
        if (r.version >= 2) return kvotools::Fields{"int", "", std::to_string(value)};
        return kvotools::Fields{"int", std::to_string(value)};
    };
    if (r.kind == KVO_INSPECT_EVALUATE) {
        const auto found = values.find(r.fields[0]);
        if (found == values.end()) return {KVO_INSPECT_FAILED, {"unknown name"}};
        return {KVO_INSPECT_OK, typed(found->second)};
    }
    if (r.kind == KVO_INSPECT_ASSIGN) {
        char* end = nullptr;
        const long value = strtol(r.fields[1].c_str(), &end, 10);
        if (r.fields[1].empty() || *end != '\0') return {KVO_INSPECT_FAILED, {"not a number"}};
        assigned[r.fields[0]] = value;
        if (mode == "nested" && r.fields[0] == "nest") PostMessageA(window, kNestMessage, 0, 0);
        return {KVO_INSPECT_OK, typed(value)};
    }
    if (r.kind == KVO_INSPECT_STOP_REASON && r.version >= 2) return {KVO_INSPECT_OK, {"none", ""}};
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
    const char* v = getenv("KVO_TEST_HOST_VERSION");
    if (v && *v) speaks = static_cast<uint32_t>(strtoul(v, nullptr, 10));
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
    if (mode != "plain") kvotools::offerInspection(window, speaks);

    report(0);
    if (mode != "nested") report(1);
    report(2);

    kvotools::withdrawInspection(window);
    plugin.CloseDebugChannel(0, 0, 0, 0);
    DestroyWindow(window);
    return 0;
}
