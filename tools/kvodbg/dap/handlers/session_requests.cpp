// The requests that make and end a session: initialize, launch, configurationDone,
// terminate, disconnect (and attach, which is refused).
#include "kvodbg/dap/adapter.h"
#include "kvodbg/dap/requests.h"

using nlohmann::json;

namespace kvodbg {

void DapAdapter::initialize(const json& r) {
    InitializeArguments args;
    if (!readOrFail(r, args)) return;
    linesStartAt1_ = args.linesStartAt1;
    variableTypes_ = args.supportsVariableType;
    paging_ = args.supportsVariablePaging;
    respond(r, capabilities());
}

void DapAdapter::launch(const json& r) {
    LaunchArguments args;
    std::string error;
    if (!readOrFail(r, args, ErrorId::BadLaunchArguments)) return;
    if (!backend_.prepare(args, error)) return fail(r, ErrorId::LaunchFailed, error);
    stopOnEntry_ = args.stopOnEntry;
    files_ = backend_.files();
    lines_.clear();
    reported_.clear();
    for (size_t i = 0; i < files_.size(); ++i) {
        lines_.push_back(backend_.sourceLines(static_cast<int>(i)));
        reported_.push_back(backend_.reportedLines(static_cast<int>(i)));
        flow_.setFile(static_cast<int>(i), lines_.back(), kvotools::kUtf8CodePage);
    }
    setState(AdapterState::Configuring);
    sendActions(); // the flags: the host reads the block before its first line
    respond(r);
    for (const std::string& warning : backend_.warnings())
        output("console", warning + "\n");
    event("initialized");
}

void DapAdapter::attach(const json& r) {
    fail(r, ErrorId::AttachUnsupported);
}

// With breakpoints for the host to decide, the script is held at its first line, where the
// host's version shows: one that does not decide them gets them in the channel's slots
// before its first line runs (dap_run_requests.cpp).
void DapAdapter::configurationDone(const json& r) {
    std::string error;
    entryHidden_ = !stopOnEntry_ && breakpoints_.hasHostActions();
    pauseMerged_ = false;
    const bool entry = stopOnEntry_ || entryHidden_;
    if (!backend_.start(entry, error)) return fail(r, ErrorId::StartFailed, error);
    setState(entry ? AdapterState::RunningToEntry : AdapterState::Running);
    respond(r);
}

void DapAdapter::terminate(const json& r) {
    backend_.terminate();
    respond(r);
    beginEnd();
}

void DapAdapter::disconnect(const json& r) {
    backend_.close();
    setState(AdapterState::Disconnected);
    respond(r);
}

} // namespace kvodbg
