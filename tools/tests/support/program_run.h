// What the tools' Wine tests share: a folder of script files made for the test, and one
// run of a tool (kvodbg.exe, kvorun.exe) beside the test program with its standard input
// given and its output read as it comes. Every wait is bounded; a program still running at
// the end is killed.
#pragma once

#include <windows.h>

#include <stdio.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/win32/plugin_loader.h"

namespace kvotooltest {

using Files = std::map<std::string, std::string>;

// A fresh directory holding the test's script files, removed at the end.
class ScriptDirectory {
  public:
    explicit ScriptDirectory(const Files& files) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        static int serial = 0;
        path_ = std::string(temp) + "kvotool_test_" + std::to_string(GetCurrentProcessId()) + "_" +
                std::to_string(++serial);
        CreateDirectoryA(path_.c_str(), nullptr);
        for (const auto& f : files) {
            const std::string name = path_ + "\\" + f.first;
            names_.push_back(name);
            FILE* out = fopen(name.c_str(), "wb");
            if (out) {
                fwrite(f.second.data(), 1, f.second.size(), out);
                fclose(out);
            }
        }
    }
    ~ScriptDirectory() {
        for (const std::string& n : names_)
            DeleteFileA(n.c_str());
        RemoveDirectoryA(path_.c_str());
    }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

  private:
    std::string path_;
    std::vector<std::string> names_;
};

// How long a test waits for what a working program does at once: only a fault takes this
// long, and a loaded machine never does.
constexpr DWORD kPatienceMs = 20000;

// Polls cond every 10 ms until it holds or timeoutMs has passed.
template <typename Cond> bool waitUntil(Cond cond, DWORD timeoutMs = kPatienceMs) {
    const DWORD start = GetTickCount();
    while (!cond()) {
        if (GetTickCount() - start >= timeoutMs) return cond();
        Sleep(10);
    }
    return true;
}

// One program run with its standard input given and its output (stdout and stderr) read
// as it comes. Every wait is bounded; a program still running at the end is killed. With
// moreInput, the input stays open for send() until endInput(): a test then gives the next
// command once it has seen the state it needs, instead of guessing how long to let a
// command file sleep.
class ProgramRun {
  public:
    ProgramRun(const std::string& commandLine, const std::string& input, bool moreInput = false) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE inRead, outWrite;
        if (!CreatePipe(&inRead, &inWrite_, &sa, 0) || !CreatePipe(&outRead_, &outWrite, &sa, 0))
            return;
        SetHandleInformation(inWrite_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = inRead;
        si.hStdOutput = outWrite;
        si.hStdError = outWrite;
        std::string line = commandLine;
        if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                           &info_))
            send(input);
        if (!moreInput) endInput();
        CloseHandle(inRead);
        CloseHandle(outWrite);
    }
    void send(const std::string& text) {
        DWORD written;
        if (inWrite_ != nullptr && !text.empty())
            WriteFile(inWrite_, text.data(), DWORD(text.size()), &written, nullptr);
    }
    void endInput() { // the end of the commands
        if (inWrite_ != nullptr) CloseHandle(inWrite_);
        inWrite_ = nullptr;
    }
    ~ProgramRun() {
        endInput();
        if (info_.hProcess) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(info_.hProcess, 99);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
        if (outRead_) CloseHandle(outRead_);
    }
    bool started() const { return info_.hProcess != nullptr; }
    DWORD processId() const { return info_.dwProcessId; }

    // Reads until the output matches pattern (ECMAScript regex) or timeoutMs has passed.
    bool waitFor(const std::string& pattern, DWORD timeoutMs = kPatienceMs) {
        const std::regex re(pattern);
        const DWORD start = GetTickCount();
        for (;;) {
            drain();
            if (std::regex_search(output_, re)) return true;
            if (GetTickCount() - start > timeoutMs || ended_) {
                drain();
                return std::regex_search(output_, re);
            }
            Sleep(5);
        }
    }
    // Waits for the program to end and returns its exit code (STILL_ACTIVE on time-out).
    DWORD finish(DWORD timeoutMs = 2 * kPatienceMs) {
        const DWORD start = GetTickCount();
        while (!ended_ && GetTickCount() - start < timeoutMs) {
            drain();
            Sleep(5);
        }
        drain();
        DWORD code = STILL_ACTIVE;
        if (info_.hProcess) GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }
    const std::string& output() const { return output_; }

  private:
    PROCESS_INFORMATION info_{};
    HANDLE inWrite_ = nullptr;
    HANDLE outRead_ = nullptr;
    std::string output_;
    bool ended_ = false;

    void drain() {
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(outRead_, nullptr, 0, nullptr, &available, nullptr)) {
                markEnded();
                return;
            }
            if (available == 0) break;
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(outRead_, buffer, available < sizeof buffer ? available : sizeof buffer,
                          &got, nullptr) ||
                got == 0)
                break;
            for (DWORD i = 0; i < got; ++i)
                if (buffer[i] != '\r') output_ += buffer[i];
        }
        if (info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0) {
            // Output written just before the end is still in the pipe: read it once more.
            DWORD available = 0;
            if (!PeekNamedPipe(outRead_, nullptr, 0, nullptr, &available, nullptr) || !available)
                markEnded();
        }
    }
    void markEnded() {
        ended_ = !info_.hProcess || WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0;
    }
};

inline std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// The command line that runs a tool beside this test program with these arguments.
inline std::string toolCommand(const char* exe, const std::string& arguments) {
    return quoted(kvotools::programDirectory() + exe) + " " + arguments;
}

} // namespace kvotooltest
