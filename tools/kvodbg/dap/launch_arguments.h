// The arguments of the debug adapter's launch request: their list, the record they are read
// into and its reader, all here. The adapter reads exactly these; the editor extension's
// manifest offers exactly these, and its test reads this file to check that the two agree.
// Every other member of a launch request (type, request, name and whatever a client adds)
// is ignored.
#pragma once

#include <string>

// X(name, kind, default as JSON text, description)
#define KVODBG_LAUNCH_ARGUMENTS(X)                                                                 \
    X(program, String, "\"\"", "The main script to debug (a .as file); required.")                 \
    X(stopOnEntry, Boolean, "false", "Stop at the first line the script runs.")                    \
    X(host, String, "\"\"",                                                                        \
      "The host runtime that runs the script; kvorun.exe beside kvodbg.exe when empty.")           \
    X(outDir, String, "\"\"",                                                                      \
      "Where the instrumented copies are written and kept; when empty, a fresh temporary "         \
      "directory that is removed at the end.")                                                     \
    X(commonDir, String, "\"\"", "A second directory in which included files are looked for.")

namespace kvodbg {

#define KVODBG_LAUNCH_TYPE_String std::string
#define KVODBG_LAUNCH_TYPE_Boolean bool

// The launch request's arguments: exactly those of the list.
struct LaunchArguments {
#define KVODBG_LAUNCH_FIELD(name, kind, defaultJson, description) KVODBG_LAUNCH_TYPE_##kind name{};
    KVODBG_LAUNCH_ARGUMENTS(KVODBG_LAUNCH_FIELD)
#undef KVODBG_LAUNCH_FIELD
};

class ArgumentValue;
// Reads the listed arguments, with their defaults, as every request's arguments are read
// (arguments.h: readArguments); a missing program or a member of the wrong type is an
// error that names it.
void read(const ArgumentValue& arguments, LaunchArguments& out);

} // namespace kvodbg
