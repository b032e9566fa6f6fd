// kvodbg --dap --listen [ADDR:]PORT: the loopback unless an address is given, and a
// refusal that names what is wrong for everything else.
#include <gtest/gtest.h>

#include "kvodbg/dap/listen_address.h"

using namespace kvodbg;

TEST(ListenAddress, APortAloneIsTheLoopbackAndAnAddressOnlyWhenGiven) {
    struct Case {
        const char* text;
        const char* host;
        // Both ends of the range are taken, 0 and 65535; 65536 is among the refusals below.
        int port;
        bool loopback;
    } cases[] = {
        {"4711", "127.0.0.1", 4711, true},        {"0", "127.0.0.1", 0, true},
        {"localhost:9", "127.0.0.1", 9, true},    {"127.0.0.2:65535", "127.0.0.2", 65535, true},
        {"0.0.0.0:4711", "0.0.0.0", 4711, false}, {"192.168.1.20:80", "192.168.1.20", 80, false}};
    for (const Case& c : cases) {
        ListenAddress a;
        std::string error;
        // An assertion that ends the test: after a refusal the host and port below would not be
        // worth comparing.
        ASSERT_TRUE(parseListenAddress(c.text, a, error)) << c.text << ": " << error;
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
        EXPECT_EQ(a.loopback(), c.loopback) << c.text;
    }
    // Near misses: a trailing blank, nothing before the colon, three or five address parts, a part
    // of 256, a name other than localhost.
    for (const char* bad :
         {"", "x", "65536", "-1", "4711 ", ":4711", "1.2.3:4711", "1.2.3.4.5:1", "256.0.0.1:1",
          "1..2.3:1", "host:4711", "[::1]:4711", "1.2.3.4:", "127.0.0.1:123456", "01234567:1"}) {
        ListenAddress a;
        // Fresh for each text, so an earlier refusal's message cannot satisfy the check below.
        std::string error;
        EXPECT_FALSE(parseListenAddress(bad, a, error)) << bad;
        EXPECT_NE(error.find("--listen"), std::string::npos) << bad;
    }
}
