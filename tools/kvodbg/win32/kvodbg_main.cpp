// kvodbg [--out DIR] [--common DIR] [--host PROGRAM] SCRIPT: the command-line debugger.
// kvodbg --dap: the same debugger as a Debug Adapter Protocol server on stdin and stdout;
// kvodbg --dap --listen [ADDR:]PORT: the same on a socket, one session at a time.
//
// Both are thin front-ends over one session core (debug_session.h): the command line in
// command_line.cpp, the adapter in dap_transport.cpp over the platform-free ../dap_*.cpp.
#include <windows.h>

#include <stdio.h>

#include <string>

#include "kvodbg/listen_address.h"
#include "kvodbg/win32/command_line.h"
#include "kvodbg/win32/dap_listener.h"
#include "kvodbg/win32/dap_transport.h"
#include "kvodbg/win32/debug_session.h"

using namespace kvodbg;

namespace {

int usage() {
    fputs("usage: kvodbg [--out DIR] [--common DIR] [--host PROGRAM] SCRIPT\n"
          "       kvodbg --dap [--listen [ADDR:]PORT]\n"
          "Commands are read from standard input, one a line; type help for a list.\n"
          "With --dap, kvodbg speaks the Debug Adapter Protocol on standard input and output;\n"
          "with --listen, to one client at a time connecting to PORT (on 127.0.0.1 unless\n"
          "ADDR is given).\n",
          stderr);
    return 2;
}

bool isConsole(HANDLE handle) {
    DWORD mode;
    return GetConsoleMode(handle, &mode) != 0;
}

} // namespace

int main(int argc, char** argv) {
    ListenAddress listen;
    const bool listening =
        argc == 4 && std::string(argv[1]) == "--dap" && std::string(argv[2]) == "--listen";
    if (listening) {
        std::string error;
        if (!parseListenAddress(argv[3], listen, error)) {
            fprintf(stderr, "kvodbg: %s\n", error.c_str());
            return usage();
        }
    }
    if ((argc == 2 && std::string(argv[1]) == "--dap") || listening) {
        Api api;
        std::string error;
        if (!api.load(error)) {
            fprintf(stderr, "kvodbg: %s\n", error.c_str());
            return 3;
        }
        const int exitCode = listening ? listenForDebugAdapter(api, listen) : runDebugAdapter(api);
        FreeLibrary(api.module);
        // The reader may still be blocked in a read of the client's pipe.
        ExitProcess(static_cast<UINT>(exitCode));
    }
    std::string out, common, host, script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--out" || arg == "--common" || arg == "--host") && i + 1 < argc) {
            (arg == "--out" ? out : arg == "--common" ? common : host) = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage();
        } else if (script.empty()) {
            script = arg;
        } else {
            return usage();
        }
    }
    if (script.empty()) return usage();

    Api api;
    std::string error;
    if (!api.load(error)) {
        fprintf(stderr, "kvodbg: %s\n", error.c_str());
        return 3;
    }
    SessionOptions options;
    options.script = fullPath(script);
    if (!common.empty()) options.commonDir = fullPath(common);
    options.hostProgram = host.empty() ? defaultHostProgram() : fullPath(host);
    if (!out.empty()) {
        options.outDir = fullPath(out);
    } else {
        options.outDir = freshOutDirName();
        options.ownOutDir = true;
    }

    DebugSession session(api, options);
    const int exitCode = runCommandLine(session, isConsole(GetStdHandle(STD_INPUT_HANDLE)));
    session.finish();
    session.removeOutDir();
    commandLineCleanedUp();
    FreeLibrary(api.module);
    // The reader may still be blocked in a read of the terminal: end the process directly.
    fflush(stdout);
    ExitProcess(static_cast<UINT>(exitCode));
}
