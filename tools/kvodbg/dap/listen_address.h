// Where kvodbg --dap --listen [ADDR:]PORT listens: PORT alone is 127.0.0.1, so only
// programs of this machine can connect; another address only when given (0.0.0.0 for
// every interface). ADDR is an IPv4 address or localhost; PORT 0 lets the system choose
// one (the adapter says which).
#pragma once

#include <string>

namespace kvodbg {

struct ListenAddress {
    std::string host = "127.0.0.1"; // dotted IPv4
    int port = 0;
    bool loopback() const { return host.compare(0, 4, "127.") == 0; }
};

// False, with error set, for text that is not [ADDR:]PORT.
bool parseListenAddress(const std::string& text, ListenAddress& out, std::string& error);

} // namespace kvodbg
