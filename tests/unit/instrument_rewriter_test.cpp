// The rewriter over real files: each line kind byte for byte in both outputs, a run over
// four files, and the file edge cases (line ends, piece boundaries, NUL, 0x1A, includes,
// lookup, nesting, naming, and the failures that must not pass as success).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "instrument/encode_file.h"
#include "instrument_test_tree.h"

using kvotest::crlf;
using kvotest::encode;
using kvotest::TestTree;

namespace {

// File 2 at line index 14 with nextFileIndex 5: twelve statements, then two includes of an
// empty file (indexes 3 and 4), then the piece under test as the file's last read.
struct ExampleRow {
    const char* piece;
    const char* written;  // to 002.ds, before LF -> CR LF
    const char* included; // the name rewritten as file 5, or nullptr
};

const ExampleRow kExamples[] = {
    {"\t*start\n", "*start:_d 2,14\n", nullptr},
    {"*loop:mes 1\n", "*loop:_d 2,14:mes 1\n", nullptr},
    {"*loop mes 1\n", "*loop:_d 2,14 mes 1\n", nullptr},
    {"*\n", "*:_d 2,14\n", nullptr},
    {"  *a\tb\n", "*a:_d 2,14\tb\n", nullptr},
    {"else\n", "else:_d 2,14:\n", nullptr},
    {"ELSE {\n", "else{_d 2,14:\n", nullptr},
    {"else{ x=1 }\n", "else{_d 2,14: x=1 }\n", nullptr},
    {"  else  mes 1\n", "else:_d 2,14:mes 1\n", nullptr},
    {"else", "else:_d 2,14:", nullptr},
    {"else:mes 1\n", "_d 2,14:else:mes 1\n", nullptr},
    {"elsewhere=1\n", "_d 2,14:elsewhere=1\n", nullptr},
    {"} else {\n", "_d 2,14:} else {\n", nullptr},
    {"#define X 1\n", "#define X 1\n", nullptr},
    {"   #include \"sub.as\"\n", "#include \"005.ds\"\n", "sub.as"},
    {"#INCLUDE \"lib\\a.as\" ; note\n", "#include \"005.ds\"\n", "lib\\a.as"},
    {"#includex \"b.as\"\n", "#include \"005.ds\"\n", "b.as"},
    {"#include \"c.as\n", "#include \"005.ds\"\n", "c.as"},
    {"x=x+1\n", "_d 2,14:x=x+1\n", nullptr},
    {"\n", "_d 2,14:\n", nullptr},
    {"   \n", "_d 2,14:\n", nullptr},
    {"; note\n", "_d 2,14:; note\n", nullptr},
};

TEST(Rewriter, EveryLineKindByteForByteInBothFiles) {
    for (const ExampleRow& row : kExamples) {
        SCOPED_TRACE(std::string("piece: ") + row.piece);
        TestTree tree;
        std::string source, expected;
        for (int i = 0; i < 12; ++i) {
            source += "a=" + std::to_string(i) + "\n";
            expected += "_d 2," + std::to_string(i) + ":a=" + std::to_string(i) + "\n";
        }
        source += "#include \"e.as\"\n\t#include \"e.as\"\n";
        expected += "#include \"003.ds\"\n#include \"004.ds\"\n";
        source += row.piece;
        expected += row.written;
        tree.put("f.as", source);
        tree.put("e.as", "");
        tree.put("sub.as", "y=2\n");
        tree.put("lib\\a.as", "y=2\n");
        tree.put("b.as", "y=2\n");
        tree.put("c.as", "y=2\n");

        const auto run = encode(tree.settings(), "f.as", 2);
        ASSERT_TRUE(run.ok);
        EXPECT_EQ(crlf(expected), tree.get("out\\002.ds"));
        EXPECT_EQ(crlf(source), tree.get("out\\002.as"));
        EXPECT_EQ("", tree.get("out\\003.ds"));
        EXPECT_EQ("", tree.get("out\\004.as"));
        if (row.included != nullptr) {
            EXPECT_EQ(6, run.nextFileIndex);
            EXPECT_EQ(std::string("f.as\r\ne.as\r\ne.as\r\n") + row.included + "\r\n",
                      run.fileList);
            EXPECT_EQ("_d 5,0:y=2\r\n", tree.get("out\\005.ds"));
            EXPECT_EQ("y=2\r\n", tree.get("out\\005.as"));
        } else {
            EXPECT_EQ(5, run.nextFileIndex);
            EXPECT_EQ("f.as\r\ne.as\r\ne.as\r\n", run.fileList);
            EXPECT_FALSE(tree.exists("out\\005.ds"));
        }
    }
}

TEST(Rewriter, FourFileRunNumbersFilesDepthFirst) {
    TestTree tree;
    tree.put("main.as", "*start\n\twait 1\n#include \"sub.as\"\n#include \"lib.as\"\n\tstop\n");
    tree.put("sub.as", "#include \"deep.as\"\nx=1\n");
    tree.put("lib.as", "mes \"lib\"\n");
    tree.put("deep.as", "mes \"deep\"\n");

    const auto run = encode(tree.settings(), "main.as");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(4, run.nextFileIndex);
    EXPECT_EQ("main.as\r\nsub.as\r\ndeep.as\r\nlib.as\r\n", run.fileList);
    EXPECT_EQ("*start:_d 0,0\r\n_d 0,1:wait 1\r\n#include \"001.ds\"\r\n#include "
              "\"003.ds\"\r\n_d 0,4:stop\r\n",
              tree.get("out\\000.ds"));
    EXPECT_EQ("#include \"002.ds\"\r\n_d 1,1:x=1\r\n", tree.get("out\\001.ds"));
    EXPECT_EQ("_d 2,0:mes \"deep\"\r\n", tree.get("out\\002.ds"));
    EXPECT_EQ("_d 3,0:mes \"lib\"\r\n", tree.get("out\\003.ds"));
    EXPECT_EQ("*start\r\n\twait 1\r\n#include \"sub.as\"\r\n#include \"lib.as\"\r\n\tstop\r\n",
              tree.get("out\\000.as"));
    EXPECT_EQ("#include \"deep.as\"\r\nx=1\r\n", tree.get("out\\001.as"));
    EXPECT_EQ("mes \"deep\"\r\n", tree.get("out\\002.as"));
    EXPECT_EQ("mes \"lib\"\r\n", tree.get("out\\003.as"));
}

// One file alone: its source bytes and both outputs exactly.
struct FileCase {
    const char* what;
    std::string source;
    std::string instrumented;
    std::string copy;
};

std::string x(size_t n) {
    return std::string(n, 'x');
}

TEST(Rewriter, SingleFileEdgeCases) {
    const FileCase cases[] = {
        {"empty file", "", "", ""},
        {"last line without line end", "a\nb", "_d 0,0:a\r\n_d 0,1:b", "a\r\nb"},
        {"CR LF source copied unchanged", "a\r\nb\r\n", "_d 0,0:a\r\n_d 0,1:b\r\n", "a\r\nb\r\n"},
        {"1998 bytes and LF: one piece", x(1998) + "\ny\n",
         "_d 0,0:" + x(1998) + "\r\n_d 0,1:y\r\n", x(1998) + "\r\ny\r\n"},
        {"1999 bytes and LF: the LF is a piece of its own", x(1999) + "\ny\n",
         "_d 0,0:" + x(1999) + "_d 0,1:\r\n_d 0,2:y\r\n", x(1999) + "\r\ny\r\n"},
        {"2000 bytes and LF", x(2000) + "\ny\n", "_d 0,0:" + x(1999) + "_d 0,1:x\r\n_d 0,2:y\r\n",
         x(2000) + "\r\ny\r\n"},
        {"1998 bytes and CR LF: one piece", x(1998) + "\r\ny\r\n",
         "_d 0,0:" + x(1998) + "\r\n_d 0,1:y\r\n", x(1998) + "\r\ny\r\n"},
        {"1999 bytes and CR LF", x(1999) + "\r\ny\r\n",
         "_d 0,0:" + x(1999) + "_d 0,1:\r\n_d 0,2:y\r\n", x(1999) + "\r\ny\r\n"},
        {"2000 bytes and CR LF", x(2000) + "\r\ny\r\n",
         "_d 0,0:" + x(1999) + "_d 0,1:x\r\n_d 0,2:y\r\n", x(2000) + "\r\ny\r\n"},
        {"a later piece loses its blanks and is classified anew", x(1999) + "  *l\n",
         "_d 0,0:" + x(1999) + "*l:_d 0,1\r\n", x(1999) + "  *l\r\n"},
        {"NUL ends the piece, its LF included", std::string("ab\0cd\nef\n", 9),
         "_d 0,0:ab_d 0,1:ef\r\n", "abef\r\n"},
        {"NUL first: an empty statement", std::string("\0x\ny\n", 5), "_d 0,0:_d 0,1:y\r\n",
         "y\r\n"},
        {"NUL in a label line", std::string("*a\0:b\nc\n", 8), "*a:_d 0,0_d 0,1:c\r\n", "*ac\r\n"},
        {"0x1A ends the text",
         "a\n\x1A"
         "b\n",
         "_d 0,0:a\r\n", "a\r\n"},
        {"0x1A inside a line",
         "ab\x1A"
         "cd\n",
         "_d 0,0:ab", "ab"},
        {"0x1A after a CR",
         "a\r\x1A"
         "b\n",
         "_d 0,0:a\r", "a\r"},
        {"lone CR is an ordinary byte", "a\rb\n", "_d 0,0:a\rb\r\n", "a\rb\r\n"},
        {"CR CR LF", "a\r\r\n", "_d 0,0:a\r\r\n", "a\r\r\n"},
        {"CR at the end of the file", "a\r", "_d 0,0:a\r", "a\r"},
        {"lone CR ends a label", "*lab\rx\n", "*lab:_d 0,0\rx\r\n", "*lab\rx\r\n"},
        {"lone CR after else", "else\rmes\n", "else:_d 0,0:\rmes\r\n", "else\rmes\r\n"},
        {"else, TAB, brace", "else\t{\n", "else{_d 0,0:\r\n", "else\t{\r\n"},
        {"line indexes count every read", "#define A\n\n*l\n#x\ny\n",
         "#define A\r\n_d 0,1:\r\n*l:_d 0,2\r\n#x\r\n_d 0,4:y\r\n",
         "#define A\r\n\r\n*l\r\n#x\r\ny\r\n"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestTree tree;
        tree.put("m.as", c.source);
        const auto run = encode(tree.settings(), "m.as");
        ASSERT_TRUE(run.ok);
        EXPECT_EQ("m.as\r\n", run.fileList);
        EXPECT_EQ(1, run.nextFileIndex);
        EXPECT_EQ(c.instrumented, tree.get("out\\000.ds"));
        EXPECT_EQ(c.copy, tree.get("out\\000.as"));
    }
}

// A main file m.as whose include lines reach s.as (or fail): the outputs of m.as and the
// file list.
struct IncludeCase {
    const char* what;
    std::string main;
    bool ok;
    std::string mainInstrumented;
    std::string fileList;
};

TEST(Rewriter, IncludeLines) {
    const IncludeCase cases[] = {
        {"#Include", "#Include \"s.as\"\n", true, "#include \"001.ds\"\r\n", "m.as\r\ns.as\r\n"},
        {"#includes", "#includes\"s.as\"\n", true, "#include \"001.ds\"\r\n", "m.as\r\ns.as\r\n"},
        {"lone CR ends the name", "#include \"s.as\rjunk\"\n", true, "#include \"001.ds\"\r\n",
         "m.as\r\ns.as\r\n"},
        {"last line without line end still gets one", "x\n#include \"s.as\"", true,
         "_d 0,0:x\r\n#include \"001.ds\"\r\n", "m.as\r\ns.as\r\n"},
        {"one file included twice", "#include \"s.as\"\n#include \"s.as\"\ny\n", true,
         "#include \"001.ds\"\r\n#include \"002.ds\"\r\n_d 0,2:y\r\n", "m.as\r\ns.as\r\ns.as\r\n"},
        {"empty name", "#include \"\"\ny\n", false, "#include \"001.ds\"\r\n", "m.as\r\n"},
        {"quote at the end of the line", "#include \"\ny\n", false, "#include \"001.ds\"\r\n",
         "m.as\r\n"},
        {"no double quote at all", "#include s.as\ny\n", false, "#include \"001.ds\"\r\n",
         "m.as\r\n"},
        {"missing file", "a\n#include \"none.as\"\ny\n", false,
         "_d 0,0:a\r\n#include \"001.ds\"\r\n", "m.as\r\n"},
    };
    for (const IncludeCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestTree tree;
        tree.put("m.as", c.main);
        tree.put("s.as", "z\n");
        const auto run = encode(tree.settings(), "m.as");
        EXPECT_EQ(c.ok, run.ok);
        EXPECT_EQ(c.fileList, run.fileList);
        EXPECT_EQ(c.mainInstrumented, tree.get("out\\000.ds"));
        if (c.ok)
            EXPECT_EQ("_d 1,0:z\r\n", tree.get("out\\001.ds"));
        else
            EXPECT_FALSE(tree.exists("out\\001.ds"));
    }
}

TEST(Rewriter, LookupAsWrittenThenUnderTheCommonDirectory) {
    TestTree tree;
    // The common directory lies in the current one, so common\s.as names the file that
    // s.as falls back to: found as written, and listed under that name.
    tree.put("main.as", "#include \"s.as\"\n#include \"both.as\"\n#include \"common\\s.as\"\n");
    tree.put("common\\s.as", "from common\n");
    tree.put("both.as", "from cwd\n");
    tree.put("common\\both.as", "from common\n");
    const auto run = encode(tree.settings(), "main.as");
    ASSERT_TRUE(run.ok);
    // names as written
    EXPECT_EQ("main.as\r\ns.as\r\nboth.as\r\ncommon\\s.as\r\n", run.fileList);
    EXPECT_TRUE(tree.opened("s.as", "rb"));
    EXPECT_TRUE(tree.opened("common\\s.as", "rb"));
    EXPECT_FALSE(tree.opened("common\\both.as", "rb"));
    EXPECT_FALSE(tree.opened("common\\common\\s.as", "rb"));
    EXPECT_EQ("from common\r\n", tree.get("out\\001.as"));
    EXPECT_EQ("from cwd\r\n", tree.get("out\\002.as"));
    EXPECT_EQ("from common\r\n", tree.get("out\\003.as"));
}

TEST(Rewriter, MainScriptFallsBackToTheCommonDirectoryToo) {
    TestTree tree;
    tree.put("common\\main.as", "m\n");
    const auto run = encode(tree.settings(), "main.as");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ("main.as\r\n", run.fileList);
    EXPECT_EQ("_d 0,0:m\r\n", tree.get("out\\000.ds"));
}

TEST(Rewriter, EmptyCommonDirectoryMeansTheRootOfTheDrive) {
    TestTree tree;
    tree.put("\\s.as", "root\n");
    tree.put("main.as", "#include \"s.as\"\n");
    const auto run = encode(tree.settings("out", ""), "main.as");
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(tree.opened("\\s.as", "rb"));
    EXPECT_EQ("root\r\n", tree.get("out\\001.as"));
}

TEST(Rewriter, MissingMainScriptCreatesNothing) {
    TestTree tree;
    const auto run = encode(tree.settings(), "main.as");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ("", run.fileList);
    EXPECT_EQ(0, run.nextFileIndex);
    EXPECT_FALSE(tree.exists("out\\000.ds"));
    EXPECT_FALSE(tree.exists("out\\000.as"));
}

// Files f0.as .. f{n-1}.as, each including the next.
void putChain(TestTree& tree, int n) {
    for (int i = 0; i < n; ++i) {
        std::string text = "a" + std::to_string(i) + "\n";
        if (i + 1 < n) text += "#include \"f" + std::to_string(i + 1) + ".as\"\n";
        tree.put("f" + std::to_string(i) + ".as", text);
    }
}

TEST(Rewriter, NestingLimit) {
    {
        SCOPED_TRACE("a chain of 8 files");
        TestTree tree;
        putChain(tree, 8);
        const auto run = encode(tree.settings(), "f0.as");
        EXPECT_TRUE(run.ok);
        EXPECT_EQ(8, run.nextFileIndex);
        EXPECT_EQ("_d 7,0:a7\r\n", tree.get("out\\007.ds"));
    }
    {
        SCOPED_TRACE("a chain of 9 files");
        TestTree tree;
        putChain(tree, 9);
        const auto run = encode(tree.settings(), "f0.as");
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(8, run.nextFileIndex);
        EXPECT_FALSE(tree.opened("f8.as", "rb"));
        EXPECT_FALSE(tree.exists("out\\008.ds"));
        EXPECT_EQ("_d 7,0:a7\r\n#include \"008.ds\"\r\n", tree.get("out\\007.ds"));
    }
    {
        SCOPED_TRACE("a file that includes itself");
        TestTree tree;
        tree.put("self.as", "#include \"self.as\"\n");
        const auto run = encode(tree.settings(), "self.as");
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(8, run.nextFileIndex);
        std::string list;
        for (int i = 0; i < 8; ++i)
            list += "self.as\r\n";
        EXPECT_EQ(list, run.fileList);
    }
}

TEST(Rewriter, IndexesPast999GetMoreDigits) {
    TestTree tree;
    tree.put("m.as", "#include \"s.as\"\n");
    tree.put("s.as", "y\n");
    const auto run = encode(tree.settings(), "m.as", 999);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ("#include \"1000.ds\"\r\n", tree.get("out\\999.ds"));
    EXPECT_EQ("_d 1000,0:y\r\n", tree.get("out\\1000.ds"));
    EXPECT_EQ("y\r\n", tree.get("out\\1000.as"));
}

TEST(Rewriter, OutputDirectoryIsUsedExactlyAsGiven) {
    TestTree tree;
    tree.put("m.as", "y\n");
    tree.mkdirs("cwd/o");
    const auto run = encode(tree.settings("o\\", ""), "m.as");
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(tree.opened("o\\\\000.ds", "wb"));
    EXPECT_TRUE(tree.opened("o\\\\000.as", "wb"));
}

// Decided: what would not fit fails the run; nothing is cut.
TEST(Rewriter, TooLongFallbackPathFailsWithoutOpeningACutPath) {
    TestTree tree;
    const std::string common(2040, 'c');
    const auto run = encode(tree.settings("out", common.c_str()), "main.as");
    EXPECT_FALSE(run.ok);
    // The name as written (by the survey, then by the rewriting), and nothing else.
    ASSERT_EQ(2u, tree.opens().size());
    for (const TestTree::Open& o : tree.opens())
        EXPECT_EQ("main.as", o.path);
}

// The fallback path fills the 2048-byte work line at 2047 characters: that path is opened
// and rewritten; one character more and it is not tried at all.
TEST(Rewriter, LargestFallbackPathOpensAndOneMoreIsNotTried) {
    for (const size_t total : {size_t{2047}, size_t{2048}}) {
        SCOPED_TRACE(total);
        TestTree tree;
        std::string common; // folders of 200 characters, so that the file can exist
        while (common.size() < total - 8)
            common += (common.empty() ? "" : "\\") + std::string(200, 'c');
        common.resize(total - 8); // common \ main.as
        if (common.back() == '\\') common.back() = 'c';
        const std::string fallback = common + "\\main.as";
        ASSERT_EQ(total, fallback.size());
        tree.put(fallback, "m\n");

        const auto run = encode(tree.settings("out", common.c_str()), "main.as");
        EXPECT_EQ(total == 2047, run.ok);
        EXPECT_EQ(total == 2047, tree.opened(fallback, "rb"));
        EXPECT_EQ(total == 2047 ? "_d 0,0:m\r\n" : "<missing>", tree.get("out\\000.ds"));
    }
}

TEST(Rewriter, OutputNamesThatWouldNotFitFailTheRun) {
    TestTree tree;
    // 256 characters: room for NNN.ds, not for NNNN.ds.
    std::string dir;
    while (dir.size() < 256)
        dir += (dir.empty() ? "" : "\\") + std::string(50, 'd');
    dir.resize(256);
    std::string native = dir;
    for (char& c : native)
        if (c == '\\') c = '/';
    tree.mkdirs("cwd/" + native);
    tree.put("m.as", "#include \"s.as\"\n");
    tree.put("s.as", "y\n");
    const auto run = encode(tree.settings(dir.c_str(), ""), "m.as", 999);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ("#include \"1000.ds\"\r\n", tree.get(dir + "\\999.ds"));
    for (const TestTree::Open& o : tree.opens())
        EXPECT_TRUE(o.mode == "rb" || o.path.size() <= 263) << o.path;
    EXPECT_FALSE(tree.opened(dir + "\\1000.ds", "wb"));
}

TEST(Rewriter, FullFileListFailsTheRunAndKeepsWholeEntries) {
    TestTree tree;
    const std::string name = std::string(240, 'n') + ".as"; // 245 bytes per entry
    std::string main;
    for (int i = 0; i < 20; ++i)
        main += "#include \"" + name + "\"\n";
    tree.put("m.as", main);
    tree.put(name, "");
    const auto run = encode(tree.settings(), "m.as");
    EXPECT_FALSE(run.ok);
    // m.as and 16 entries fit in 4095 characters; the 17th does not.
    std::string list = "m.as\r\n";
    for (int i = 0; i < 16; ++i)
        list += name + "\r\n";
    EXPECT_EQ(list, run.fileList);
    EXPECT_EQ(17, run.nextFileIndex);
}

// Mended: with an output directory that holds a source of the run (the script's own folder,
// say), creating NNN.as or NNN.ds emptied the very file being read or one read before. The
// run fails before either output of that file is opened, and every source keeps its bytes.
struct OverwriteCase {
    const char* what;
    const char* outputDir;
    const char* main;
    std::vector<std::pair<std::string, std::string>> files; // besides main: name, bytes
    const char* victim;                                     // the source that must survive
    std::string fileList;
    const char* firstUnopened; // the first output that must not have been opened
};

TEST(Rewriter, OutputThatWouldBeASourceFailsTheRunBeforeItOpens) {
    const OverwriteCase cases[] = {
        {"the script 000.as, output to its own folder",
         ".",
         "000.as",
         {},
         "000.as",
         "",
         ".\\000.ds"},
        {"the same folder written .\\", ".\\", "000.as", {}, "000.as", "", ".\\\\000.ds"},
        {"the same folder through ..", "sub\\..", "000.as", {}, "000.as", "", "sub\\..\\000.ds"},
        {"the same folder by another path",
         "..\\cwd",
         "000.as",
         {},
         "000.as",
         "",
         "..\\cwd\\000.ds"},
        {"an include named as its own copy",
         ".",
         "m.as",
         {{"001.as", "inc\n"}},
         "001.as",
         "m.as\r\n",
         ".\\001.ds"},
        {"an output named as a source read before",
         ".",
         "m.as",
         {{"002.as", "first\n"}, {"a.as", "second\n"}},
         "002.as",
         "m.as\r\n002.as\r\n",
         ".\\002.ds"},
        // Mended: only sources opened so far were compared, so lib.as (index 1) emptied the
        // user's 001.as that the next include line reads, and the run read its own copy.
        {"a user's file that a later include line reads",
         ".",
         "m.as",
         {{"lib.as", "lib\n"}, {"001.as", "user\n"}},
         "001.as",
         "m.as\r\n",
         ".\\001.ds"},
        {"a user's file that an include nested further on reads",
         ".",
         "m.as",
         {{"a.as", "a\n"}, {"b.as", "#include \"002.as\"\n"}, {"002.as", "user\n"}},
         "002.as",
         "m.as\r\na.as\r\n",
         ".\\002.ds"},
        {"a later common-folder include, output to the common folder",
         "common",
         "m.as",
         {{"lib.as", "lib\n"}, {"common\\001.as", "user\n"}},
         "common\\001.as",
         "m.as\r\n",
         "common\\001.ds"},
        {"a common-folder include, output to the common folder",
         "common",
         "m.as",
         {{"common\\001.as", "lib\n"}},
         "common\\001.as",
         "m.as\r\n",
         "common\\001.ds"},
    };
    for (const OverwriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestTree tree;
        tree.mkdirs("cwd/sub");
        std::string main = "main\n";
        for (const auto& file : c.files) {
            const size_t slash = file.first.rfind('\\');
            main += "#include \"" + file.first.substr(slash == std::string::npos ? 0 : slash + 1) +
                    "\"\n";
            tree.put(file.first, file.second);
        }
        tree.put(c.main, main);
        const std::string victimBytes = tree.get(c.victim);

        const auto run = encode(tree.settings(c.outputDir), c.main);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(c.fileList, run.fileList);
        EXPECT_EQ(victimBytes, tree.get(c.victim));
        EXPECT_EQ(main, tree.get(c.main));
        EXPECT_FALSE(tree.opened(c.firstUnopened, "wb"));
    }
}

// Mended: with the output directory the script's folder, lib.as (index 1) created 001.as
// there, and the include line "001.as" after it, meant for common\001.as, found that new
// file first: the run read its own half-written copy and reported success. The source is
// not the file the outputs were checked against, so the run fails.
TEST(Rewriter, RunNeverReadsItsOwnOutputInPlaceOfASource) {
    TestTree tree;
    const std::string main = "#include \"lib.as\"\n#include \"001.as\"\n";
    tree.put("m.as", main);
    tree.put("lib.as", "lib\n");
    tree.put("common\\001.as", "user\n");
    const auto run = encode(tree.settings("."), "m.as");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ("m.as\r\nlib.as\r\n", run.fileList);
    EXPECT_EQ("user\n", tree.get("common\\001.as"));
    EXPECT_EQ(main, tree.get("m.as"));
    EXPECT_FALSE(tree.opened(".\\002.ds", "wb"));
}

// Mended: the survey's record of a source was its file alone, which a save in place keeps.
// m.as, saved again between the survey and the rewriting's open so that an include line
// now names out\001.as, passed as surveyed: a.as (index 1) then created out\001.as over
// the user's file before the run failed at that include. The save shows in the size or in
// the last-write time (each case changes one of them alone), and the run fails as m.as
// opens, before any output.
TEST(Rewriter, ASourceSavedInPlaceAfterTheSurveyFailsTheRunBeforeAnyOutput) {
    const std::string saved = "#include \"a.as\"\n#include \"out\\001.as\"\n";
    const struct {
        const char* what;
        std::string before; // m.as as the survey reads it
        int laterBySeconds; // the save's write time against the one the survey saw
    } cases[] = {
        {"another size, the same write time", "#include \"a.as\"\n", 0},
        {"the same size, a later write time", "#include \"a.as\"\n" + std::string(21, ';') + "\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.laterBySeconds != 0, c.before.size() == saved.size());
        TestTree tree;
        tree.put("m.as", c.before);
        tree.put("a.as", "a\n");
        tree.put("out\\001.as", "user\n");
        const std::string main = tree.native("m.as");
        struct stat original;
        ASSERT_EQ(0, stat(main.c_str(), &original));
        int mainOpens = 0;
        tree.beforeOpen = [&](const std::string& path, const std::string& mode) {
            if (path != "m.as" || mode != "rb" || ++mainOpens != 2) return;
            FILE* f = fopen(main.c_str(), "r+b"); // the same file, written over
            ASSERT_NE(nullptr, f);
            fwrite(saved.data(), 1, saved.size(), f);
            fclose(f);
            struct timespec times[2] = {original.st_atim, original.st_mtim};
            times[1].tv_sec += c.laterBySeconds;
            ASSERT_EQ(0, utimensat(AT_FDCWD, main.c_str(), times, 0));
            struct stat now;
            ASSERT_EQ(0, stat(main.c_str(), &now));
            ASSERT_EQ(original.st_ino, now.st_ino) << "the save made another file";
        };
        const auto run = encode(tree.settings(), "m.as");
        EXPECT_EQ(2, mainOpens) << "the survey and the rewriting each open m.as once";
        EXPECT_FALSE(run.ok);
        EXPECT_EQ("", run.fileList);
        EXPECT_EQ("user\n", tree.get("out\\001.as"));
        EXPECT_FALSE(tree.opened("out\\000.ds", "wb"));
        EXPECT_FALSE(tree.opened("out\\001.as", "wb"));
    }
}

TEST(Rewriter, SourcesNamedLikeOutputsElsewhereAreRewrittenAsUsual) {
    TestTree tree;
    tree.put("000.as", "#include \"001.as\"\n");
    tree.put("001.as", "inc\n");
    const auto run = encode(tree.settings(), "000.as");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ("000.as\r\n001.as\r\n", run.fileList);
    EXPECT_EQ("inc\r\n", tree.get("out\\001.as"));
    EXPECT_EQ("inc\n", tree.get("001.as"));
    // Both outputs of each file were looked at before being created.
    const std::vector<std::string> expected = {"out\\000.ds", "out\\000.as", "out\\001.ds",
                                               "out\\001.as"};
    EXPECT_EQ(expected, tree.identified());
}

// Mended: errors that would leave truncated outputs fail the run.
TEST(Rewriter, WriteErrorsFailTheRun) {
    for (const std::string& text : {std::string("y\n"), std::string(100000, 'y')}) {
        TestTree tree;
        tree.put("m.as", text);
        EXPECT_FALSE(encode(tree.settings("full", ""), "m.as").ok) << text.size();
    }
}

TEST(Rewriter, ReadErrorFailsTheRun) {
    TestTree tree;
    tree.mkdirs("cwd/unreadable/x.as");
    tree.put("m.as", "#include \"unreadable\\x.as\"\n");
    const auto run = encode(tree.settings(), "m.as");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ("m.as\r\nunreadable\\x.as\r\n", run.fileList);
}

TEST(Rewriter, SourceCopyThatCannotBeCreatedLeavesTheInstrumentedFileEmpty) {
    TestTree tree;
    tree.put("m.as", "y\n");
    tree.mkdirs("cwd/out/000.as");
    const auto run = encode(tree.settings(), "m.as");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ("", run.fileList);
    EXPECT_EQ("", tree.get("out\\000.ds"));
}

} // namespace
