// Names the debugger reads back: its own output directories, and the host's error lines.
#include <gtest/gtest.h>

#include "kvodbg/session/host_errors.h"
#include "kvodbg/session/out_dir_name.h"

using namespace kvodbg;

namespace {

// The prefix matches in either case and two or three decimal numbers must follow it, the first
// being the owner's process id. One stray character anywhere refuses the whole name, as the x in
// kvodbg-1-2x does.
TEST(OutDirOwner, KnowsOnlyTheNamesKvodbgMakes) {
    struct Case {
        const char* name;
        bool ours;
        // Compared only where ours is true; the 0 in the refused rows is a filler.
        unsigned long pid;
    } cases[] = {
        {"kvodbg-268-370622", true, 268},
        {"kvodbg-596-812888-1", true, 596},
        {"KVODBG-12-3-4", true, 12},
        {"kvodbg-4294967295-1", true, 4294967295UL},
        {"kvodbg-4294967296-1", false, 0}, // more than a process id holds
        {"kvodbg-268", false, 0},
        {"kvodbg-268-", false, 0},
        {"kvodbg--1-2", false, 0},
        {"kvodbg-1-2-3-4", false, 0},    // a tag starts with a letter
        {"kvodbg-7-2-3-u4711", true, 7}, // tagged by a wrapper
        {"kvodbg-7-2-u4711", false, 0},  // a tag only after three numbers
        {"kvodbg-7-2-3-u47-11", false, 0},
        {"kvodbg-7-2-3-", false, 0},
        {"kvodbg-7-2-3-abcdefghijklmnopq", false, 0}, // 17 characters
        {"kvodbg-1-2x", false, 0},
        {"kvodbg-12345678901-1", false, 0},
        {"kvodbg_test_1_2", false, 0},
        {"mykvodbg-1-2", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // Reset for each row, so a process id left by the row before cannot satisfy the check.
        unsigned long pid = 0;
        EXPECT_EQ(outDirOwner(c.name, pid), c.ours) << c.name;
        if (c.ours) {
            EXPECT_EQ(pid, c.pid) << c.name;
        }
    }
}

// A tag that breaks the rules is dropped whole, not trimmed: u-1 gives kvodbg-268-370622-1 with no
// trace of the u.
TEST(OutDirName, IsReadBackWithItsOwnerAndKeepsOnlyAValidTag) {
    struct Case {
        const char* tag;
        const char* name;
    } cases[] = {
        {"", "kvodbg-268-370622-1"},      {"u4711", "kvodbg-268-370622-1-u4711"},
        {"4711", "kvodbg-268-370622-1"},  // no letter first
        {"u-1", "kvodbg-268-370622-1"},   // a hyphen would be read as a fourth part
        {"u\\..", "kvodbg-268-370622-1"}, // nothing that changes the path
    };
    for (const Case& c : cases) {
        const std::string name = outDirName(268, 370622, 1, c.tag);
        EXPECT_EQ(name, c.name) << c.tag;
        unsigned long pid = 0;
        // Rows whose tag was dropped must read back too, since the three numbers alone already
        // make a valid name.
        EXPECT_TRUE(outDirOwner(name, pid)) << name;
        EXPECT_EQ(pid, 268u) << name;
    }
}

// The file index is the number that names the .ds file, written with at least three digits: 001
// gives 1 and 1000 gives 1000, but 01 is refused. Directories before it are skipped, and the line
// in parentheses counts from 1, so 0 is refused like an empty pair.
TEST(ParseHostError, ReadsTheFileIndexTheLineAndTheMessage) {
    struct Case {
        const char* text;
        bool parsed;
        int file, line;
        const char* message;
    } cases[] = {
        {"C:\\users\\me\\Temp\\kvodbg-1-2-1\\000.ds(2): unknown statement 'foo'", true, 0, 2,
         "unknown statement 'foo'"},
        {"001.ds(14): unexpected '0,1'", true, 1, 14, "unexpected '0,1'"},
        {"Z:/out/1000.ds(3): x", true, 1000, 3, "x"},
        {"main.ds(3): x", false, 0, 0, ""},
        {"01.ds(3): x", false, 0, 0, ""},
        {"000.ds(0): x", false, 0, 0, ""},
        {"000.ds(): x", false, 0, 0, ""},
        {"000.ds(3) x", false, 0, 0, ""},
        {"kvorun: cannot open the debug channel 'x'", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        HostError e;
        EXPECT_EQ(parseHostError(c.text, e), c.parsed) << c.text;
        // What a refused text leaves in e is not checked, so a caller must look at the result
        // before reading the fields.
        if (!c.parsed) continue;
        EXPECT_EQ(e.file, c.file) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.message, c.message) << c.text;
    }
}

} // namespace
