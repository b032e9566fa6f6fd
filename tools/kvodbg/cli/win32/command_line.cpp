#include "kvodbg/cli/win32/command_line.h"

#include "kvodbg/cli/win32/command_loop.h"
#include "kvodbg/cli/win32/prompt.h"
#include "kvodbg/cli/win32/terminal_output.h"

namespace kvodbg {

using namespace cli;

int runCommandLine(DebugSession& session, const CommandLineOptions& options) {
    installConsoleControl();
    g_terminalCodePage = options.terminalCodePage == GetACP() ? 0 : options.terminalCodePage;
    std::string error;
    if (!session.prepare(error)) {
        say("kvodbg: %s\n", error.c_str());
        session.finish();
        return 1;
    }
    say("instrumented %s into %s\n", baseName(session.options().script).c_str(),
        session.options().outDir.c_str());
    for (size_t i = 0; i < session.files().size(); ++i)
        say("  file %u: %s\n", unsigned(i), session.files()[i].c_str());
    for (const std::string& warning : session.warnings())
        say("warning: %s\n", warning.c_str());

    // A host that shares our console writes there itself; one that would write into our
    // pipe or file, in the system's code page, is caught and passed on.
    DWORD mode;
    const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    CommandLine commands(session, options.interactive, !console);
    commands.prepared();
    // Lives as long as the process: its thread may still be in a read, or just back from
    // one, when the session ends, and the process ends through ExitProcess.
    static CommandReader reader;
    int exitCode = 0;
    if (!reader.start()) {
        say("kvodbg: cannot start reading commands\n");
        exitCode = 1;
    } else {
        commands.run(reader);
    }
    commands.finish();
    return exitCode;
}

} // namespace kvodbg
