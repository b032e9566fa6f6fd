/*
 * Watches for message boxes of the test process on a thread of its own, notes what each one shows
 * and dismisses it, so that a call blocked in a box can return. The thread polls the top-level
 * windows and adds each box to a list under a lock. Stopping ends the thread first and then hands
 * back a copy of that list.
 */
#include "message_box_watcher.h"

#include "test_support.h"

namespace kvotest {
namespace {

const int kMessageTextId = 0xFFFF; // the static control that holds a message box's text
const int kMessageIconId = 0x0440;

struct FindContext {
    HWND found = nullptr;
};

BOOL CALLBACK findBox(HWND hwnd, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[32] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    // "#32770" is the system's class for dialogs, message boxes included. The process check leaves
    // other programs' dialogs alone.
    if (pid == GetCurrentProcessId() && strcmp(cls, "#32770") == 0 && IsWindowVisible(hwnd)) {
        reinterpret_cast<FindContext*>(param)->found = hwnd;
        // Ends the enumeration at the first match, so each pass handles one box.
        return FALSE;
    }
    return TRUE;
}

} // namespace

MessageBoxWatcher::MessageBoxWatcher() {
    InitializeCriticalSection(&lock_);
    thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
}

MessageBoxWatcher::~MessageBoxWatcher() {
    stop();
    DeleteCriticalSection(&lock_);
}

std::vector<SeenMessageBox> MessageBoxWatcher::stop() {
    // A second call, such as the destructor's after a test's own, skips this part and just copies
    // the list.
    if (thread_ != nullptr) {
        InterlockedExchange(&stopping_, 1);
        WaitForSingleObject(thread_, kPatienceMs);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    EnterCriticalSection(&lock_);
    std::vector<SeenMessageBox> result = seen_;
    LeaveCriticalSection(&lock_);
    return result;
}

DWORD WINAPI MessageBoxWatcher::run(void* param) {
    auto* self = static_cast<MessageBoxWatcher*>(param);
    while (!self->stopping_) {
        FindContext ctx;
        EnumWindows(findBox, reinterpret_cast<LPARAM>(&ctx));
        if (ctx.found == nullptr) {
            Sleep(5);
            continue;
        }
        SeenMessageBox box;
        char buf[512] = {};
        GetWindowTextA(ctx.found, buf, sizeof buf);
        box.title = buf;
        // Emptied so that a box without readable text does not repeat its title as the text.
        buf[0] = '\0';
        GetDlgItemTextA(ctx.found, kMessageTextId, buf, sizeof buf);
        box.text = buf;
        HWND icon = GetDlgItem(ctx.found, kMessageIconId);
        box.errorIcon =
            icon != nullptr && reinterpret_cast<HICON>(SendMessageA(icon, STM_GETICON, 0, 0)) ==
                                   LoadIconA(nullptr, MAKEINTRESOURCEA(32513)); // IDI_ERROR
        box.okOnly = GetDlgItem(ctx.found, IDOK) != nullptr &&
                     GetDlgItem(ctx.found, IDCANCEL) == nullptr &&
                     GetDlgItem(ctx.found, IDYES) == nullptr;
        EnterCriticalSection(&self->lock_);
        self->seen_.push_back(box);
        LeaveCriticalSection(&self->lock_);
        SendMessageA(ctx.found, WM_COMMAND, IDOK, 0);
        // Let the box go before looking again, so one box is not counted twice. A box that
        // outlives this bound was not dismissed: it is seen again, and its test fails on the
        // count.
        const DWORD start = GetTickCount();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        while (IsWindow(ctx.found) && GetTickCount() - start < kPatienceMs)
            Sleep(5);
    }
    return 0;
}

} // namespace kvotest
