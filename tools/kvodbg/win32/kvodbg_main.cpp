// kvodbg [--out DIR] [--common DIR] [--host PROGRAM] [--interactive] [--encoding CHARSET]
//        SCRIPT: the command-line debugger.
// kvodbg --dap: the same debugger as a Debug Adapter Protocol server on stdin and stdout;
// kvodbg --dap --listen [ADDR:]PORT: the same on a socket, one session at a time.
//
// Both are thin front-ends over one session core (session/win32/debug_session.h): the command
// line in cli/win32/command_line.cpp, the adapter in dap/win32/transport.cpp over the
// platform-free dap/.
#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "kvodbg/cli/charset_names.h"
#include "kvodbg/dap/listen_address.h"
#include "kvodbg/program_options.h"
#include "kvodbg/cli/win32/command_line.h"
#include "kvodbg/dap/win32/listener.h"
#include "kvodbg/dap/win32/transport.h"
#include "kvodbg/session/win32/debug_session.h"
#include "kvodebug.h"

using namespace kvodbg;

namespace {

int refuse(const std::string& why) {
    fprintf(stderr, "kvodbg: %s\n%s", why.c_str(), programUsage());
    return 2;
}

bool isConsole(HANDLE handle) {
    DWORD mode;
    return GetConsoleMode(handle, &mode) != 0;
}

} // namespace

int main(int argc, char** argv) {
    // Which bytes lead a two-byte character in paths, commands and the script's text.
    kvotools::setAnsiCodePage(GetACP());
    const ProgramOptions o = parseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
    switch (o.action) {
    case ProgramOptions::Action::Refused:
        return refuse(o.error);
    case ProgramOptions::Action::Help:
        fputs(programUsage(), stdout);
        return 0;
    case ProgramOptions::Action::Version:
        fputs("kvodbg " KVO_VERSION_TEXT " (for kvodebug.ovx " KVO_VERSION_TEXT ")\n", stdout);
        return 0;
    case ProgramOptions::Action::Adapter: {
        ListenAddress listen;
        std::string error;
        if (!o.listen.empty() && !parseListenAddress(o.listen, listen, error)) return refuse(error);
        Api api;
        if (!api.load(error)) {
            fprintf(stderr, "kvodbg: %s\n", error.c_str());
            return 3;
        }
        const int exitCode =
            o.listen.empty() ? runDebugAdapter(api) : listenForDebugAdapter(api, listen);
        FreeLibrary(api.module);
        // The reader may still be blocked in a read of the client's pipe.
        ExitProcess(static_cast<UINT>(exitCode));
    }
    case ProgramOptions::Action::Debug:
        break;
    }
    CommandLineOptions lineOptions;
    lineOptions.interactive = o.interactive || isConsole(GetStdHandle(STD_INPUT_HANDLE));
    if (!o.encoding.empty()) {
        lineOptions.terminalCodePage = codePageOfCharset(o.encoding);
        if (!lineOptions.terminalCodePage || !IsValidCodePage(lineOptions.terminalCodePage))
            return refuse("unknown character set '" + o.encoding + "'");
    }

    Api api;
    std::string error;
    if (!api.load(error)) {
        fprintf(stderr, "kvodbg: %s\n", error.c_str());
        return 3;
    }
    SessionOptions options;
    options.script = fullPath(o.script);
    if (!o.commonDir.empty()) options.commonDir = fullPath(o.commonDir);
    options.hostProgram = o.host.empty() ? defaultHostProgram() : fullPath(o.host);
    if (!o.outDir.empty()) {
        options.outDir = fullPath(o.outDir);
    } else {
        options.outDir = freshOutDirName();
        options.ownOutDir = true;
    }

    DebugSession session(api, options);
    const int exitCode = runCommandLine(session, lineOptions);
    session.finish();
    session.removeOutDir();
    commandLineCleanedUp();
    FreeLibrary(api.module);
    // The reader may still be blocked in a read of the terminal: end the process directly.
    fflush(stdout);
    ExitProcess(static_cast<UINT>(exitCode));
}
