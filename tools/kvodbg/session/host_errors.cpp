/*
 * Finds the first ".ds(" in an error line and checks the digits on both sides of it; error is
 * written only once every part has passed.
 */
#include "kvodbg/session/host_errors.h"

#include "common/text.h"

namespace kvodbg {
namespace {

// Nine digits at most keep the value within a 32-bit long.
bool digits(const std::string& s, size_t from, size_t to, long& value) {
    if (to <= from || to - from > 9) return false;
    value = 0;
    for (size_t i = from; i < to; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

} // namespace

bool parseHostError(const std::string& text, HostError& error) {
    const size_t open = text.find(".ds(");
    if (open == std::string::npos) return false;
    const size_t slash = text.find_last_of("/\\", open);
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t close = text.find("): ", open);
    long file = 0, line = 0;
    if (close == std::string::npos || open - nameStart < 3 ||
        !digits(text, nameStart, open, file) || !digits(text, open + 4, close, line) || line < 1)
        return false;
    error.file = static_cast<int>(file);
    error.line = static_cast<int>(line);
    error.message = text.substr(close + 3);
    return true;
}

} // namespace kvodbg
