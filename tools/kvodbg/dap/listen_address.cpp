/*
 * Splits the text at its last colon into an optional address and a port, and accepts only plain
 * decimal digits in both, so a sign or a blank is refused.
 */
#include "kvodbg/dap/listen_address.h"

namespace kvodbg {
namespace {

// A decimal number of 1 to digits digits, no greater than max.
bool number(const std::string& text, size_t digits, int max, int& out) {
    // The length limit also keeps the sum below within an int: five digits reach 99999 at most
    // before max is compared.
    if (text.empty() || text.size() > digits) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return out <= max;
}

bool ipv4(const std::string& text) {
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        // The fourth part takes all that is left, so in 1.2.3.4.5 it is "4.5", which number
        // refuses for its dot.
        const size_t dot = part < 3 ? text.find('.', start) : text.size();
        int value = 0;
        if (dot == std::string::npos || !number(text.substr(start, dot - start), 3, 255, value))
            return false;
        start = dot + 1;
    }
    return start == text.size() + 1;
}

} // namespace

bool parseListenAddress(const std::string& text, ListenAddress& out, std::string& error) {
    out = ListenAddress{};
    const size_t colon = text.rfind(':');
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (!number(port, 5, 65535, out.port)) {
        error = "--listen: '" + text + "' has no port from 0 to 65535 ([ADDR:]PORT)";
        return false;
    }
    // For "7000" the host stays the default set above.
    if (colon == std::string::npos) return true;
    const std::string host = text.substr(0, colon);
    if (host == "localhost") return true;
    if (!ipv4(host)) {
        error = "--listen: '" + host + "' is not an IPv4 address (a.b.c.d, or localhost)";
        return false;
    }
    out.host = host;
    return true;
}

} // namespace kvodbg
