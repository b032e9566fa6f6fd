// Which include names reach a device rather than a file: the reserved names in any case,
// directory and extension, and the device namespace save a drive's or a network path in
// it; network paths and look-alikes do not.
#include <gtest/gtest.h>

#include "instrument/device_name.h"
#include "instrument_test_tree.h"

namespace {

struct NameCase {
    const char* path;
    bool device;
};

TEST(DeviceName, ReservedNamesAndTheDeviceNamespace) {
    const NameCase cases[] = {
        {"CON", true},
        {"con", true},
        {"Nul", true},
        {"PRN", true},
        {"aux", true},
        {"COM1", true},
        {"com9", true},
        {"LPT1", true},
        {"lpt9", true},
        {"CONIN$", true},
        {"conout$", true},
        {"nul.as", true},
        {"CON.tar.as", true},
        {"COM1.", true},
        {"CON:", true},
        {"NUL .as", true},
        {"NUL  ", true},
        {"sub\\NUL", true},
        {"..\\lib\\con.as", true},
        {".\\aux", true},
        {"C:\\scripts\\LPT1.as", true},
        {"C:NUL", true},
        {"lib/com2.as", true},
        {"\\\\.\\COM1", true},
        {"\\\\.\\pipe\\script", true},
        {"//./PhysicalDrive0", true},
        {"\\\\?\\C:", true}, // the volume itself
        {"\\\\.\\C:", true},
        {"\\\\?\\Volume{0123}\\main.as", true},
        {"\\\\?\\GLOBALROOT\\Device\\Null", true},
        {"\\\\?\\UNCx\\server", true},
        {"\\\\?\\C:\\scripts\\COM1.as", true},
        {"\\\\?\\C:COM1", true}, // no separator after the colon: not a drive's path
        // A drive's files and network paths in the long-path forms are files.
        {"\\\\?\\C:\\scripts\\main.as", false},
        {"\\\\?\\z:/scripts/main.as", false},
        {"\\\\.\\C:\\scripts\\main.as", false},
        {"//?/C:/scripts/main.as", false},
        {"\\\\?\\UNC\\server\\share\\x.as", false},
        {"\\\\?\\unc\\server\\share\\CON", false},
        {"\\\\server\\share\\x.as", false},
        {"\\\\server\\share\\CON", false}, // the server's file, not this machine's device
        {"//server/share/x.as", false},
        {"CONSOLE.as", false},
        {"con1.as", false},
        {"COM0", false},
        {"COM10", false},
        {"LPT", false},
        {"NULL", false},
        {"xnul", false},
        {"nul_x.as", false},
        {"CON\\x.as", false}, // CON as a directory: a path that does not open, not a device
        {"sub\\NUL\\", false},
        {"main.as", false},
        {"", false},
        {" NUL", false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(c.device, kvo::namesDevice(c.path)) << "[" << c.path << "]";
}

// The rewriter does not even try to open a device: as written or under the common
// directory, it fails the run as for a missing include.
TEST(DeviceName, AnIncludeNamingADeviceFailsTheRunUnopened) {
    const char* const names[] = {"NUL", "nul.as", "sub\\con.as", "\\\\.\\COM1"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        kvotest::TestTree tree;
        tree.put("m.as", std::string("#include \"") + name + "\"\n");
        tree.put(name, "a real file of that name\n");
        tree.put(std::string("common\\") + name, "a real file of that name\n");
        const auto run = kvotest::encode(tree.settings(), "m.as");
        EXPECT_FALSE(run.ok);
        EXPECT_EQ("m.as\r\n", run.fileList);
        // m.as (surveyed, then rewritten) and its two outputs, nothing else.
        ASSERT_EQ(4u, tree.opens().size());
        for (const auto& o : tree.opens())
            EXPECT_NE(std::string::npos, o.path.find(o.mode == "rb" ? "m.as" : "out\\"));
    }
}

} // namespace
