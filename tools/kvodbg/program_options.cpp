/*
 * Turns the argument list into one ProgramOptions value whose action tells the caller what to do
 * next. Help, version and adapter requests are recognised first, by the leading argument; the rest
 * is a debug session, read in one pass from left to right. Errors leave through refused, which
 * builds a new value, so options read before the error are not carried along with it.
 */
#include "kvodbg/program_options.h"

namespace kvodbg {
namespace {

ProgramOptions refused(const std::string& error) {
    ProgramOptions o;
    o.action = ProgramOptions::Action::Refused;
    o.error = error;
    return o;
}

} // namespace

const char* programUsage() {
    return "usage: kvodbg [--out DIR] [--common DIR] [--host PROGRAM] [--interactive]\n"
           "              [--encoding CHARSET] SCRIPT\n"
           "       kvodbg --dap [--listen [ADDR:]PORT]\n"
           "       kvodbg --help | --version\n"
           "Commands are read from standard input, one a line; type help for a list.\n"
           "  --out DIR           keep the instrumented copies in DIR (default: a fresh\n"
           "                      temporary directory, removed at the end)\n"
           "  --common DIR        a second directory for included files\n"
           "  --host PROGRAM      the host runtime (default: kvorun.exe beside kvodbg.exe)\n"
           "  --interactive       a person types the commands, although standard input is\n"
           "                      not a console (scripts/kvodbg gives it)\n"
           "  --encoding CHARSET  commands and reports in this character set (UTF-8,\n"
           "                      ISO-8859-1, EUC-JP, CP932, ...), not the system's code page\n"
           "With --dap, kvodbg speaks the Debug Adapter Protocol on standard input and output;\n"
           "with --listen, to one client at a time connecting to PORT (on 127.0.0.1 unless\n"
           "ADDR is given).\n";
}

ProgramOptions parseProgramOptions(const std::vector<std::string>& args) {
    // Help and version are honoured only when they stand alone; next to other arguments they are
    // left to the code below.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        ProgramOptions o;
        o.action = ProgramOptions::Action::Help;
        return o;
    }
    if (args.size() == 1 && args[0] == "--version") {
        ProgramOptions o;
        o.action = ProgramOptions::Action::Version;
        return o;
    }
    if (!args.empty() && args[0] == "--dap") {
        ProgramOptions o;
        o.action = ProgramOptions::Action::Adapter;
        if (args.size() == 1) return o;
        if (args.size() == 3 && args[1] == "--listen" && !args[2].empty()) {
            o.listen = args[2];
            return o;
        }
        return refused(args.size() == 2 && args[1] == "--listen"
                           ? "--listen needs [ADDR:]PORT"
                           : "--dap takes no other argument than --listen [ADDR:]PORT");
    }
    ProgramOptions o;
    o.action = ProgramOptions::Action::Debug;
    bool optionsEnded = false; // after "--" every argument is the script
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" and an empty argument are taken as the script, not as options. After an empty
        // one o.script is still empty, so the check after the loop refuses the line unless a real
        // name follows.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!o.script.empty()) return refused("one script only (also '" + arg + "' given)");
            o.script = arg;
            continue;
        }
        // These are known options in the wrong company, so they get a message of their own before
        // the lookup below would call them unknown.
        if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "--dap")
            return refused(arg + " takes no other argument");
        if (arg == "--interactive") {
            o.interactive = true;
            continue;
        }
        // Points at the member that the option fills, so one check and one assignment serve all
        // four. Giving an option twice keeps the later value.
        std::string* value = arg == "--out"        ? &o.outDir
                             : arg == "--common"   ? &o.commonDir
                             : arg == "--host"     ? &o.host
                             : arg == "--encoding" ? &o.encoding
                                                   : nullptr;
        if (!value) return refused("unknown option '" + arg + "'");
        // The next argument is the value whatever it looks like: "--out --host x" sets outDir to
        // "--host" and takes x as the script.
        if (i + 1 >= args.size() || args[i + 1].empty()) return refused(arg + " needs a value");
        *value = args[++i];
    }
    if (o.script.empty()) return refused("no script given");
    return o;
}

} // namespace kvodbg
