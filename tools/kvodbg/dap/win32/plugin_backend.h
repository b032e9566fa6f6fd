// The debug adapter's backend over the session core: paths and text converted between the
// client's form (UTF-8; Windows paths, or Unix paths under Wine) and the plug-in's (ANSI
// Windows paths), and the host's output caught in a pipe.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "kvodbg/dap/backend.h"
#include "kvodbg/session/win32/debug_session.h"
#include "kvodbg/session/win32/host_output.h"

namespace kvodbg {

class PluginBackend : public DapBackend {
  public:
    explicit PluginBackend(Api& api) : api_(api) {}
    ~PluginBackend() override;

    bool prepare(const LaunchArguments& arguments, std::string& error) override;
    bool start(bool stopOnEntry, std::string& error) override;
    std::vector<ScriptFile> files() override { return files_; }
    std::vector<std::string> sourceLines(int file) override;
    std::vector<bool> reportedLines(int file) override;
    std::vector<int> filesAt(const std::string& path) override;
    int freeSlot() override { return session_->freeSlot(); }
    bool setSlot(int slot, int file, int line) override {
        const int index = session_->lineIndexOn(file, line);
        return index >= 0 && session_->setSlot(slot, file, index);
    }
    void clearSlot(int slot) override { session_->clearSlot(slot); }
    bool setActions(uint32_t flags, const std::vector<kvotools::Action>& actions,
                    std::string& error) override;
    bool resume(bool step) override { return session_->resume(step) == KVO_OK; }
    bool requestPause() override { return session_->requestPause(); }
    SessionEvent poll() override;
    bool exceptionInfo(std::string& name, std::string& address) override {
        return session_ && session_->exceptionInfo(name, address);
    }
    ExitStatus exitStatus(long long& code) override;
    std::vector<HostOutputPiece> takeOutput() override;
    std::vector<std::string> takeHostErrors() override;
    std::vector<std::string> warnings() override;
    // The host's values, through the session core's inspector (plugin_backend_values.cpp).
    InspectResult<uint32_t> probeInspection() override;
    InspectResult<std::vector<HostVariable>> variables() override;
    InspectResult<std::vector<LoopCounter>> loops() override;
    InspectResult<std::vector<GosubLevel>> gosubStack() override;
    InspectResult<InspectValue> evaluate(const std::string& expression) override;
    InspectResult<InspectValue> assign(const std::string& name,
                                       const std::string& expression) override;
    InspectResult<std::vector<ArrayElement>> elements(const std::string& expression, uint32_t start,
                                                      uint32_t count) override;
    InspectResult<StopReason> stopReason() override;
    InspectResult<bool> check(const std::string& expression) override;
    // What the adapter may wait on for news of the script (see DebugSession::wakeHandles),
    // and the host's process while its exit code is awaited.
    DWORD wakeHandles(HANDLE* out, DWORD room) const;
    void terminate() override;
    void close() override;

  private:
    Api& api_;
    std::unique_ptr<DebugSession> session_;
    bool unixPaths_ = false;             // the client's paths are Unix paths (under Wine)
    std::vector<std::string> realPaths_; // by file index, full Windows paths (ANSI)
    std::vector<ScriptFile> files_;      // by file index, in the client's form
    std::unique_ptr<HostOutput> output_; // the host's standard output and error, a pipe of ours
    HANDLE host_ = nullptr;              // the host's process, to learn its exit code
    DWORD exitAskedAt_ = 0; // when the exit code was first asked for (a tick count), or 0
    bool exitAsked_ = false;

    bool windowsPath(const std::string& clientPath, std::string& path) const;
    std::string clientPath(const std::string& windowsPath) const;
};

} // namespace kvodbg
