// kvorun [--channel NAME] [--errors FILE] SCRIPT: the reference host runtime.
//
// Without --channel it runs the script plainly. With --channel it is a debuggee and keeps
// the host's side of the plug-in's contract, in this order:
//   1. load kvodebug.ovx (beside this program) and resolve its exports by decorated name;
//   2. OpenDebugChannel(NAME) before the first line runs, once the channel's kernel
//      objects are known to exist (a missing channel would get the plug-in's message box);
//   3. RegisterDebugWindow with the host's window record, whose 32-bit word at byte
//      offset 52 is the debug window's handle;
//   4. every executed "_d F,L" calls Debug(F, L) before the rest of its line;
//   5. the rewritten include lines ("005.ds") are found beside the main instrumented file;
//   6. CloseDebugChannel when the script ends, however it ends short of a crash.
// While debugged, its window also answers a front-end's inspection requests
// (kvodebug_values.h, versions 1 and 2) with the script's variables, loops and gosub levels,
// why it stopped, and more, only while the script's thread is held in the pause loop, that
// is, inside its call of Debug. It reads the front-end's actions block (opened after the
// channel) at each line: conditions, hit counts, logpoints (on standard output, marked) and
// watches are decided here, and a stop is BreakApp then Debug at the line. With the block's
// KVO_ACTIONS_SCRIPT_ERRORS it stops at the last reported line before it gives up on a
// run-time error, and at a division by zero of the script (see stopAtDivisionFault). With
// the environment variable KVORUN_INSPECTION set to "off" it offers none of this, as a host
// that knows nothing of the convention: front-ends test what they show with such a host
// this way. A division by zero is not caught: the platform's exception is what the debugger
// reports.
#include <windows.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "common/text.h"
#include "common/win32/actions_mapping.h"
#include "common/win32/plugin_loader.h"
#include "common/win32/value_window.h"
#include "kvodebug.h"
#include "kvorun/line_report.h"
#include "kvorun/machine_divide.h"
#include "kvorun/script_program.h"
#include "kvorun/script_runner.h"
#include "kvorun/value_answers.h"

namespace {

// The host's record of one of its windows. The plug-in reads only the handle, which must
// be the 32-bit word at byte offset 52; the other fields are this host's own.
struct HostWindowRecord {
    int32_t id;
    int32_t flags;
    int32_t x, y, width, height;
    int32_t clientWidth, clientHeight;
    int32_t textColour, backColour;
    int32_t fontSize;
    int32_t cursorX, cursorY;
    HWND handle;
    HWND listBox;
};
static_assert(offsetof(HostWindowRecord, handle) == KVO_WINDOW_RECORD_HANDLE_OFFSET,
              "the plug-in reads the window handle at byte offset 52");

// The plug-in's exports; a host needs only OpenDebugChannel, RegisterDebugWindow, Debug and
// CloseDebugChannel, but one that lacks any export is not the plug-in it was built for.
struct Plugin : KvoExports {
    HMODULE module = nullptr;

    // False, with a message that says why, when the plug-in cannot be used.
    bool load() {
        module = kvotools::loadPluginBesideProgram();
        if (!module) {
            fputs("kvorun: cannot load kvodebug.ovx beside kvorun.exe\n", stderr);
            return false;
        }
        if (const char* missing = kvotools::resolveExports(module, *this)) {
            fprintf(stderr, "kvorun: kvodebug.ovx does not export %s\n", missing);
            return false;
        }
        return true;
    }
};

// The plug-in's OpenDebugChannel answers a missing channel with a message box, which waits
// for a click that nobody gives on a machine without a desktop. So the channel's two kernel
// objects are looked up first, by the names the header says a channel's name stands for.
// Their handles stay open until the plug-in has opened its own, so that a front-end
// closing the channel in between cannot bring the box back.
class ChannelObjects {
  public:
    ChannelObjects() = default;
    ChannelObjects(const ChannelObjects&) = delete;
    ChannelObjects& operator=(const ChannelObjects&) = delete;
    ~ChannelObjects() {
        if (mutex_) CloseHandle(mutex_);
        if (mapping_) CloseHandle(mapping_);
    }

    // Null when both objects exist, else why the channel cannot be opened.
    const char* find(const char* name) {
        static_assert(KVO_CHANNEL_NAME_MAX == 228, "the message below names the limit");
        if (strlen(name) > KVO_CHANNEL_NAME_MAX) return "the name is longer than 228 bytes";
        const std::string mutexName = std::string(KVO_MUTEX_NAME_PREFIX) + name;
        const std::string mappingName = std::string(KVO_MAPPING_NAME_PREFIX) + name;
        mutex_ = OpenMutexA(SYNCHRONIZE, FALSE, mutexName.c_str());
        mapping_ = OpenFileMappingA(FILE_MAP_READ, FALSE, mappingName.c_str());
        if (!mutex_ && !mapping_) return "no such channel";
        if (!mutex_ || !mapping_) return "only half of the channel exists";
        return nullptr;
    }

  private:
    HANDLE mutex_ = nullptr;
    HANDLE mapping_ = nullptr;
};

const char kWindowClass[] = "kvorunWindow";

// The script's state while its thread is held in the pause loop, null at every other time,
// and why that pause was made. Set and read only on the script's thread: the pause loop runs
// there and delivers the front-end's requests to the window there, so no lock is needed.
kvorun::ScriptState* pausedState = nullptr;
const kvorun::StopReason* pausedReason = nullptr;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA && kvotools::isInspectionRequest(lParam))
        return kvotools::answerInspectionRequest(lParam, [](const kvotools::InspectRequest& r) {
            return pausedReason ? kvorun::answerInspection(r, pausedState, *pausedReason)
                                : kvorun::answerInspection(r, pausedState);
        });
    if (message == WM_SIZE) {
        HWND list = GetWindow(window, GW_CHILD);
        if (list) MoveWindow(list, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The window the script writes to: a top-level window whose list box shows every mes.
bool createWindow(HostWindowRecord& record, const std::string& title) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassA(&wc)) return false;
    memset(&record, 0, sizeof record);
    record.width = 480;
    record.height = 320;
    record.handle = CreateWindowExA(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW,
                                    CW_USEDEFAULT, CW_USEDEFAULT, record.width, record.height,
                                    nullptr, nullptr, wc.hInstance, nullptr);
    if (!record.handle) return false;
    RECT client;
    GetClientRect(record.handle, &client);
    record.clientWidth = client.right;
    record.clientHeight = client.bottom;
    record.listBox = CreateWindowExA(
        WS_EX_CLIENTEDGE, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
        0, 0, client.right, client.bottom, record.handle, nullptr, wc.hInstance, nullptr);
    ShowWindow(record.handle, SW_SHOWNOACTIVATE);
    return record.listBox != nullptr;
}

void pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

class WindowHost : public kvorun::ScriptHost, private kvorun::LinePlugin {
  public:
    WindowHost(const Plugin* plugin, const HostWindowRecord* window)
        : plugin_(plugin), window_(window), report_(*this) {}

    // The front-end's actions block, read at every line from the first.
    void attachActions(const kvotools::ActionsMapping& block) {
        report_.attach(block.view(), block.room());
    }

    void print(const std::string& text) override {
        fputs(text.c_str(), stdout);
        fputc('\n', stdout);
        fflush(stdout); // a debugger reading a pipe sees each line as it is written
        if (window_)
            SendMessageA(window_->listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    void debugLine(int32_t file, int32_t line, kvorun::ScriptState& state) override {
        if (plugin_) report_.line(file, line, state);
    }
    void running(kvorun::ScriptState* state) override { running_ = state; }
    void failed(const std::string& error, kvorun::ScriptState& state) override {
        if (plugin_) report_.scriptError(error, state);
    }
    // A division fault of the script's own statement, on its thread, outside any pause.
    void divisionFault(const std::string& message) {
        if (!plugin_ || !running_ || pausedState || inFault_) return;
        inFault_ = true; // a fault while it is held there is not stopped at again
        report_.fault(message, *running_);
    }
    // The window stays alive while the script waits: its messages are dispatched.
    void wait(int32_t ticks) override {
        if (ticks <= 0) {
            pumpMessages();
            return;
        }
        // At most about 24 days, so that the tick arithmetic below cannot wrap.
        const DWORD total = ticks > 0x7FFFFFFF / 10 ? 0x7FFFFFFFu : static_cast<DWORD>(ticks) * 10u;
        const DWORD start = GetTickCount();
        for (;;) {
            pumpMessages();
            const DWORD elapsed = GetTickCount() - start;
            if (elapsed >= total) break;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, total - elapsed, QS_ALLINPUT);
        }
    }

  private:
    const Plugin* plugin_;
    const HostWindowRecord* window_;
    kvorun::LineReport report_;
    kvorun::ScriptState* running_ = nullptr;
    bool inFault_ = false;

    void breakApp() override { plugin_->BreakApp(0, 0, 0, 0); }
    // Inside Debug the thread runs only the pause loop, if anything: the state and the
    // reason are there for the requests it delivers, for as long as the call lasts (a nested
    // call keeps its own).
    void debug(int32_t file, int32_t line, kvorun::ScriptState& state,
               const kvorun::StopReason& reason) override {
        kvorun::ScriptState* const outer = pausedState;
        const kvorun::StopReason* const outerReason = pausedReason;
        pausedState = &state;
        pausedReason = &reason;
        plugin_->Debug(file, line, 0, 0);
        pausedState = outer;
        pausedReason = outerReason;
    }
    void output(const std::string& text) override {
        fputs(text.c_str(), stdout);
        fflush(stdout); // in its place among the script's own lines
    }
};

WindowHost* faultHost = nullptr; // the debugged host, for the handler below

// A division by zero (or of INT_MIN by -1) in the script's own statement: the one fault its
// work raises by design, at the one instruction of machine_divide.cpp, on the script's
// thread, with no lock of the runtime held and the script's state whole (the statement has
// written nothing yet). A debugger sees the exception first and hands it back unhandled;
// this handler then runs before any other, stops at the last reported line when the
// front-end asked for stops at errors, and passes the exception on unchanged, so that it
// ends the process as it would have. Any other fault is only passed on.
LONG CALLBACK stopAtDivisionFault(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    const DWORD code = record.ExceptionCode;
    if (faultHost && (code == EXCEPTION_INT_DIVIDE_BY_ZERO || code == EXCEPTION_INT_OVERFLOW) &&
        kvorun::isMachineDivision(record.ExceptionAddress)) {
        char message[96];
        snprintf(message, sizeof message, "%s (exception 0x%08lx at 0x%08lx)",
                 code == EXCEPTION_INT_DIVIDE_BY_ZERO ? "division by zero" : "division overflows",
                 static_cast<unsigned long>(code),
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)));
        faultHost->divisionFault(message);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI reportFault(EXCEPTION_POINTERS* info) {
    fflush(stdout);
    fprintf(stderr, "kvorun: exception 0x%08lx at 0x%08lx\n",
            static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
            static_cast<unsigned long>(
                reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress)));
    return EXCEPTION_EXECUTE_HANDLER; // end the process with the exception's code
}

int usage() {
    fputs("usage: kvorun [--channel NAME] [--errors FILE] SCRIPT\n", stderr);
    return 2;
}

// The script's load or run-time error: on standard error, or with --errors FILE into that
// file (a debugger shows it under the names of its sources, since the script it runs is an
// instrumented copy that is gone after the session).
void reportScriptError(const char* errorsPath, const std::string& text) {
    FILE* out = errorsPath ? fopen(errorsPath, "ab") : nullptr;
    fprintf(out ? out : stderr, "%s\n", text.c_str());
    if (out) fclose(out);
}

} // namespace

int main(int argc, char** argv) {
    kvotools::setAnsiCodePage(GetACP()); // which bytes lead a two-byte character in scripts
    const char* channel = nullptr;
    const char* errorsPath = nullptr;
    const char* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--channel") == 0 && i + 1 < argc)
            channel = argv[++i];
        else if (strcmp(argv[i], "--errors") == 0 && i + 1 < argc)
            errorsPath = argv[++i];
        else if (argv[i][0] == '-' && argv[i][1] == '-')
            return usage();
        else if (!script)
            script = argv[i];
        else
            return usage();
    }
    if (!script) return usage();
    // A fault still ends the process, and a debugger sees it first (this filter runs only
    // when none is attached); it keeps the platform from starting its crash debugger on a
    // machine with nobody to answer it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(reportFault);

    Plugin plugin;
    HostWindowRecord window;
    const bool debugged = channel != nullptr;
    if (debugged) {
        if (!plugin.load()) return 3;
        // Opened before anything of the script runs, also before it is read, so that a
        // script that does not load still ends the session the debugger waits on.
        ChannelObjects objects;
        if (const char* why = objects.find(channel)) {
            fprintf(stderr, "kvorun: cannot open the debug channel '%s': %s\n", channel, why);
            return 3;
        }
        if (plugin.OpenDebugChannel(0, channel, 0, 0) != KVO_OK) {
            fprintf(stderr, "kvorun: cannot open the debug channel '%s'\n", channel);
            return 3;
        }
    }
    const char* inspection = getenv("KVORUN_INSPECTION");
    const bool inspects = !(inspection && strcmp(inspection, "off") == 0);
    // Opened after the channel and before the first line: what the front-end hands over.
    kvotools::ActionsMapping actions;
    const bool hasActions = debugged && inspects && actions.open(channel);
    const bool hasWindow = createWindow(window, std::string("kvorun - ") + script);
    if (debugged && hasWindow) {
        plugin.RegisterDebugWindow(&window, 0, 0, 0);
        if (inspects) kvotools::offerInspection(window.handle);
    }

    kvorun::DiskFiles files;
    kvorun::Program program;
    std::string error;
    int exitCode = 0;
    if (!kvorun::loadProgram(script, files, program, error)) {
        reportScriptError(errorsPath, error);
        exitCode = 1;
    } else {
        WindowHost host(debugged ? &plugin : nullptr, hasWindow ? &window : nullptr);
        PVOID handler = nullptr;
        if (hasActions) {
            host.attachActions(actions);
            faultHost = &host;
            handler = AddVectoredExceptionHandler(1, stopAtDivisionFault);
        }
        const kvorun::RunResult result = kvorun::runProgram(program, host);
        if (handler) RemoveVectoredExceptionHandler(handler);
        faultHost = nullptr;
        if (!result.ok) {
            reportScriptError(errorsPath, result.error);
            exitCode = 1;
        }
    }
    fflush(stdout);
    if (debugged) plugin.CloseDebugChannel(0, 0, 0, 0);
    if (hasWindow) {
        if (inspects) kvotools::withdrawInspection(window.handle);
        DestroyWindow(window.handle);
    }
    return exitCode;
}
