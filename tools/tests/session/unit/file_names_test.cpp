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
        // So is the second byte of a two-byte character, a letter's or a backslash's.
        {"C:\\\x83\x41.as", "C:\\\x83\x61.as", false},
        {"C:\\A\x83\x41.as", "c:\\a\x83\x41.AS", true},
        {"C:\\\x95\x5c\\x.as", "C:/\x95\x5c/x.as", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(pathKey(c.a) == pathKey(c.b), c.same) << c.a << " | " << c.b;
    }
}

// A name's last part ends at its last backslash, never at a kanji's second byte 0x5C.
TEST(FileNames, NamesOfTwoByteCharactersMatchTheirOwnFiles) {
    const std::vector<std::string> files{"C:\\w\\\x95\x5c\x8e\xa6.as", "sub\\\x83\x41.as",
                                         "sub\\\x83\x61.as", "\x83\x5c\\a.as",
                                         "d\xfa/x.as"}; // a lead byte before a slash: broken
    const struct {
        const char* name;
        std::vector<int> indexes;
    } cases[] = {
        {"\x95\x5c\x8e\xa6.as", {0}},
        {"\x95\x5c\x8e\xa6.AS", {0}},
        {"\x8e\xa6.as", {}}, // not the part after the kanji's 0x5C
        {".as", {}},
        {"\x83\x41.as", {1}},
        {"SUB/\x83\x61.as", {2}},
        {"a.as", {3}},
        {"\x83\x5c\\A.as", {3}},
        {"x.as", {4}}, // the slash stays a separator, though pathKey makes it a backslash
    };
    for (const auto& c : cases)
        EXPECT_EQ(findFileIndexes(files, c.name), c.indexes) << c.name;
}

// A client's paths in the debug adapter are UTF-8, whose bytes after a Shift_JIS lead byte
// are letters of their own: "\xe3\x81\x82" is one character, and the 'A' after it folds.
TEST(FileNames, UnicodePathsFoldEveryAsciiLetter) {
    const std::string a = "C:/\xe3\x81\x82"
                          "A.as",
                      b = "c:\\\xe3\x81\x82"
                          "a.as";
    EXPECT_EQ(pathKey(a, kvotools::kUtf8CodePage), pathKey(b, kvotools::kUtf8CodePage));
    EXPECT_NE(pathKey(a), pathKey(b)) << "as Shift_JIS, \x82 leads a character ending in 'A'";
}

} // namespace
