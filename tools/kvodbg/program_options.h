// kvodbg's command line: its options and what they ask for. Platform-free: paths are kept
// as they were given, the caller makes them full paths.
#pragma once

#include <string>
#include <vector>

namespace kvodbg {

struct ProgramOptions {
    enum class Action {
        Debug,   // a session of the script
        Adapter, // --dap: the Debug Adapter Protocol server (on a socket with --listen)
        Help,    // --help: the usage, on standard output
        Version, // --version
        Refused  // error says why; the usage follows on standard error
    };
    Action action = Action::Refused;
    std::string script;
    std::string outDir, commonDir, host; // empty when not given
    // Commands come from a person although standard input is no console (a pipe from a
    // line editor, as scripts/kvodbg gives them): prompts, and refusals instead of waits.
    bool interactive = false;
    std::string encoding; // the terminal's character set by name; empty: the ANSI code page
    std::string listen;   // --dap --listen: [ADDR:]PORT as given; empty: standard input/output
    std::string error;
};

// The arguments after the program's name.
ProgramOptions parseProgramOptions(const std::vector<std::string>& args);

// The usage text, every line ending in a line end.
const char* programUsage();

} // namespace kvodbg
