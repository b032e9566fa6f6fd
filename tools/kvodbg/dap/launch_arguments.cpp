/*
 * Expands the argument list into one read per entry, where the type of the record's field picks
 * the readKind overload and the entry's JSON text is parsed as the default.
 */
#include "kvodbg/dap/launch_arguments.h"

#include <nlohmann/json.hpp>

#include "kvodbg/dap/arguments.h"

using nlohmann::json;

namespace kvodbg {
namespace {

void readKind(const ArgumentValue& v, std::string& to, const json& fallback) {
    to = v.string(fallback.get<std::string>());
}

void readKind(const ArgumentValue& v, bool& to, const json& fallback) {
    to = v.boolean(fallback.get<bool>());
}

} // namespace

void read(const ArgumentValue& arguments, LaunchArguments& out) {
#define KVODBG_READ_ARGUMENT(name, kind, defaultJson, description)                                 \
    readKind(arguments[#name], out.name, json::parse(defaultJson));
    // The default of program is an empty string, so the check below refuses a missing program and
    // an empty one alike.
    KVODBG_LAUNCH_ARGUMENTS(KVODBG_READ_ARGUMENT)
#undef KVODBG_READ_ARGUMENT
    if (out.program.empty()) arguments["program"].refuse("names no script; it is required");
}

} // namespace kvodbg
