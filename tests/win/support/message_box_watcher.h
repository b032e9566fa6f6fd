// Watches this process for message boxes while a test makes a call that may show one:
// reads each box's title, text, icon and buttons, then dismisses it with OK.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kvotest {

struct SeenMessageBox {
    std::string title; // bytes as the ANSI API gives them back
    std::string text;
    bool errorIcon = false; // the icon is the system's error icon
    bool okOnly = false;    // an OK button and no other
};

class MessageBoxWatcher {
  public:
    MessageBoxWatcher();
    ~MessageBoxWatcher(); // stops watching; boxes seen so far stay in seen()
    std::vector<SeenMessageBox> stop();

  private:
    static DWORD WINAPI run(void* self);
    HANDLE thread_ = nullptr;
    volatile LONG stopping_ = 0;
    CRITICAL_SECTION lock_;
    std::vector<SeenMessageBox> seen_;
};

} // namespace kvotest
