// The debugger's one rule for file names: the encoder's file list, the names a user gives,
// and when two paths name the same file.
#include <gtest/gtest.h>

#include "kvodbg/session/file_names.h"

using namespace kvodbg;

namespace {

TEST(FileNames, FileListEntriesInIndexOrder) {
    const auto files = parseFileList("main.as\r\nsub.as\r\nlib\\x.as\r\nsub.as\r\n");
    const std::vector<std::string> expected{"main.as", "sub.as", "lib\\x.as", "sub.as"};
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(parseFileList("").empty());
}

TEST(FileNames, FileNamesMatchEveryIndexOfTheFile) {
    const std::vector<std::string> files{"main.as", "Sub.as", "lib\\x.as", "sub.as"};
    EXPECT_EQ(findFileIndexes(files, "sub.as"), (std::vector<int>{1, 3}));
    EXPECT_EQ(findFileIndexes(files, "MAIN.AS"), (std::vector<int>{0}));
    EXPECT_EQ(findFileIndexes(files, "x.as"), (std::vector<int>{2}));
    EXPECT_EQ(findFileIndexes(files, "lib/x.as"), (std::vector<int>{2}));
    EXPECT_TRUE(findFileIndexes(files, "other\\x.as").empty());
    EXPECT_TRUE(findFileIndexes(files, "nope.as").empty());
}

TEST(FileNames, SamePathFoldsAsciiCaseAndSlashesOnly) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"C:\\Work\\Main.as", "c:/work/main.AS", true},
        {"C:\\work\\main.as", "C:\\work\\main.as ", false},
        {"C:\\work\\main.as", "C:\\work\\main.a", false},
        // Bytes beyond ASCII are kept as they are.
        {"C:\\\x83\x89.as", "C:\\\x83\xA9.as", false},
        {"C:\\\x83\x89.as", "c:\\\x83\x89.as", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(pathKey(c.a) == pathKey(c.b), c.same) << c.a << " | " << c.b;
    }
}

} // namespace
