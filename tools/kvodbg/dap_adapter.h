// The debug adapter's protocol logic: requests in, responses and events out, over a
// DapBackend. Platform-free: the framing (dap_framing.h) and the transport are the
// caller's; messages here are JSON bodies.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kvodbg/dap_backend.h"
#include "kvodbg/hit_condition.h"
#include "kvodbg/script_lines.h"

namespace kvodbg {

// The code of an exception by the plug-in's name for it ("Divide By Zero" -> "0xC0000094");
// empty for a name that stands for many codes.
std::string exceptionCodeOf(const std::string& name);

class DapAdapter {
  public:
    using Sender = std::function<void(const std::string& body)>;
    DapAdapter(DapBackend& backend, Sender send) : backend_(backend), send_(std::move(send)) {}

    // One message body as it came; a body that is not a JSON request is answered with an
    // error response.
    void handleMessage(const std::string& body);
    // A frame the framing could not read.
    void handleBadFrame(const std::string& error);
    // The client's input has ended: everything is closed as by a disconnect.
    void inputEnded();
    // Polls the session while a script runs or is stopped, and sends what happened.
    void tick();
    // True once disconnect has been answered: the adapter should exit.
    bool finished() const { return finished_; }
    // Whether tick() has anything to watch (the caller may wait longer otherwise).
    bool watching() const { return state_ == State::Running || state_ == State::Stopped; }

  private:
    enum class State { New, Launched, Running, Stopped, Ended };
    enum class StepMode { None, StepIn, Next, StepOut };

    struct Breakpoint {
        int id = 0;
        int requestedLine = 0; // from 0
        int line = -1;         // the line it stops at (from 0) when verified
        bool verified = false;
        std::string message;
        HitCondition hit;
        bool isLog = false;
        std::string logMessage;
        long hits = 0;
        std::vector<int> files; // file indexes
        std::vector<int> slots;
    };

    DapBackend& backend_;
    Sender send_;
    int seq_ = 1;
    State state_ = State::New;
    bool finished_ = false;
    bool linesStartAt1_ = true;
    bool stopOnEntry_ = false;
    bool entryPending_ = false;
    bool pausePending_ = false;
    bool onException_ = false; // stopped at an exception
    bool endPending_ = false;  // the host ended while stopped at its exception
    bool endSent_ = false;
    StepMode stepMode_ = StepMode::None;
    int depth_ = 0;                     // subroutine levels entered since a next/stepOut began
    int stepFile_ = -1, stepLine_ = -1; // where the last internal step started
    int file_ = -1, line_ = -1;         // the current stop
    int nextBreakpointId_ = 1;
    std::vector<ScriptFile> files_;
    std::vector<std::vector<std::string>> lines_;
    std::vector<std::vector<bool>> reported_;
    ScriptFlow flow_;
    std::map<std::string, std::vector<Breakpoint>> breakpoints_; // by source key

    void dispatch(const nlohmann::json& request);
    void respond(const nlohmann::json& request, const nlohmann::json& body = nullptr);
    void fail(const nlohmann::json& request, const std::string& message);
    void event(const std::string& name, const nlohmann::json& body = nullptr);
    void output(const std::string& category, const std::string& text);
    void sendHostOutput();

    void initialize(const nlohmann::json& request);
    void launch(const nlohmann::json& request);
    void configurationDone(const nlohmann::json& request);
    void setBreakpoints(const nlohmann::json& request);
    void breakpointLocations(const nlohmann::json& request);
    void stackTrace(const nlohmann::json& request);
    void loadedSources(const nlohmann::json& request);
    void resume(const nlohmann::json& request, StepMode mode);
    void pause(const nlohmann::json& request);
    void exceptionInfo(const nlohmann::json& request);
    void terminate(const nlohmann::json& request);
    void disconnect(const nlohmann::json& request);

    void onPaused(int file, int line);
    void onException(int file, int line);
    void onEnd();
    void stopped(const std::string& reason, const nlohmann::json& extra);

    nlohmann::json source(int file) const;
    nlohmann::json breakpointJson(const Breakpoint& b, const nlohmann::json& src) const;
    void clearBreakpoints(std::vector<Breakpoint>& list);
    int clientLine(int line) const { return line + (linesStartAt1_ ? 1 : 0); }
    int ourLine(long line) const { return static_cast<int>(line) - (linesStartAt1_ ? 1 : 0); }
    std::string lineText(int file, int line) const;
};

} // namespace kvodbg
