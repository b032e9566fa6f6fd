/*
 * Fills a LaunchArguments from a launch request by expanding one block of code for each entry of
 * KVODBG_LAUNCH_ARGUMENTS. Each block takes the given value or the entry's default, checks its
 * kind and assigns it to the field of the same name. The first value of a wrong kind ends the
 * reading with an error.
 */
#include "kvodbg/launch_arguments.h"

#include "common/text.h"

using nlohmann::json;

namespace kvodbg {
namespace {

bool hasKind(const json& value, const char* kind) {
    const std::string k = kind;
    // A kind not named here matches no value, so a new kind in the list needs a branch here and an
    // assign overload below.
    return k == "String" ? value.is_string() : k == "Boolean" ? value.is_boolean() : false;
}

void assign(std::string& to, const json& value) {
    to = value.get<std::string>();
}
// The field's type picks the overload. get throws on a value of another type, so hasKind must come
// first.
void assign(bool& to, const json& value) {
    to = value.get<bool>();
}

const json* member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

bool readLaunchArguments(const json& arguments, LaunchArguments& out, std::string& error) {
    out = LaunchArguments{};
    const json none = json::object();
    // Arguments that are no object, such as null, are read as an empty one, so each entry takes
    // its default.
    const json& args = arguments.is_object() ? arguments : none;
#define KVODBG_READ_ARGUMENT(name, kind, defaultJson, description)                                 \
    {                                                                                              \
        const json* given = member(args, #name);                                                   \
        const json value =                                                                         \
            given && !given->is_null() ? *given : json::parse(defaultJson, nullptr, false);        \
        if (!hasKind(value, #kind)) {                                                              \
            error = "launch: '" #name "' must be a " + kvotools::lowerAscii(#kind);                \
            return false;                                                                          \
        }                                                                                          \
        assign(out.name, value);                                                                   \
    }
    // Without stopOnEntry, or with null, the default text false is parsed; given as the string
    // "yes" it fails with "launch: 'stopOnEntry' must be a boolean".
    KVODBG_LAUNCH_ARGUMENTS(KVODBG_READ_ARGUMENT)
#undef KVODBG_READ_ARGUMENT
    if (out.program.empty()) {
        // An empty string is of the right kind and passes the block above, so it is refused here.
        error = "launch: 'program' names no script; it is required";
        return false;
    }
    return true;
}

} // namespace kvodbg
