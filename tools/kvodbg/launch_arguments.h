// The arguments of the debug adapter's launch request, in one list. The adapter reads
// exactly these; the editor extension's manifest offers exactly these, and its test reads
// this file to check that the two agree. Every other member of a launch request (type,
// request, name and whatever a client adds) is ignored.
//
// X(name, kind, default as JSON text, description)
#pragma once

#define KVODBG_LAUNCH_ARGUMENTS(X)                                                                 \
    X(program, String, "\"\"", "The main script to debug (a .as file); required.")                 \
    X(stopOnEntry, Boolean, "false", "Stop at the first line the script runs.")                    \
    X(host, String, "\"\"",                                                                        \
      "The host runtime that runs the script; kvorun.exe beside kvodbg.exe when empty.")           \
    X(outDir, String, "\"\"",                                                                      \
      "Where the instrumented copies are written and kept; when empty, a fresh temporary "         \
      "directory that is removed at the end.")                                                     \
    X(commonDir, String, "\"\"", "A second directory in which included files are looked for.")
