// The debugger's map from line indexes to the lines of a source copy, built from what the
// real rewriter writes for lines of every kind, long lines and lines with a NUL byte.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/text.h"
#include "instrument/encode_file.h"
#include "kvodbg/session/line_map.h"
#include "support/rewrite_dir.h"

using kvodbg::LineMap;

namespace {

std::string slurp(const std::string& path) {
    std::string content;
    kvotools::readWholeFile(path, content);
    return content;
}

// A scratch directory in which main.as (and b.as) are rewritten into out/.
class RewrittenFile : public kvotest::RewriteDirTest {
  protected:
    // Rewrites main.as; file 0's instrumented text and the lines of its copy.
    bool rewrite(const std::string& main, std::string& instrumented,
                 std::vector<std::string>& copyLines) {
        write("main.as", main);
        write("b.as", "mes 2\n");
        if (!encodeMain()) return false;
        const std::string out = outDir();
        instrumented = slurp(out + "/000.ds");
        copyLines = kvotools::splitLines(slurp(out + "/000.as"));
        return true;
    }
};

struct MapCase {
    const char* what;
    std::string source;
    std::vector<int> lineOfIndex; // the copy line (from 0) of index 0, 1, 2, ...
    int firstShared;
};

const std::string kLong(3000, 'x'); // 3000 bytes: two pieces with its line end

const MapCase kCases[] = {
    {"one index a line", "a = 1\n\nb = 2\n", {0, 1, 2}, -1},
    {"a last line without a line end", "a = 1\nb = 2", {0, 1}, -1},
    {"lines of every kind",
     "#define X 1\n*top\n\tif 1 {\n} else {\n\tmes 1\n}\n#include \"b.as\"\nelse\n*l:mes 3\n",
     {0, 1, 2, 3, 4, 5, 6, 7, 8},
     -1},
    {"a comment of 3000 bytes", "a = 1\n;" + kLong + "\nmes 2\n", {0, 1, 1, 2}, 1},
    {"a label line of 3000 bytes", "*l " + kLong + "\nmes 2\n", {0, 0, 1}, 0},
    {"a directive of 3000 bytes", "#" + kLong + "\nmes 2\n", {0, 0, 1}, 0},
    {"a line of 6000 bytes", "mes 1\n;" + kLong + kLong + "\nmes 2\n", {0, 1, 1, 1, 1, 2}, 1},
    {"a NUL byte joins the next line to its line",
     std::string("a = 1\nb = 2", 11) + std::string("\0 lost\nc = 3\nd = 4\n", 19),
     {0, 1, 1, 2},
     1},
    {"a NUL byte joins a directive to its line",
     std::string("a = 1\0\n#define Y\nmes 3\n", 21),
     {0, 0, 1},
     0},
    {"the script's own text that looks like a marker",
     "mes \"_d 0,1\" : a = 1\nmes 2\n",
     {0, 1},
     -1},
};

TEST_F(RewrittenFile, MapsEachLineIndexToTheLineOfTheCopy) {
    for (const MapCase& c : kCases) {
        std::string instrumented;
        std::vector<std::string> copy;
        ASSERT_TRUE(rewrite(c.source, instrumented, copy)) << c.what;
        const LineMap map = LineMap::fromInstrumented(0, instrumented);
        EXPECT_EQ(map.lineCount(), static_cast<int>(copy.size())) << c.what;
        std::vector<int> seen;
        for (int index = 0; map.lineOf(index) >= 0; ++index)
            seen.push_back(map.lineOf(index));
        EXPECT_EQ(seen, c.lineOfIndex) << c.what << "\n" << instrumented;
        EXPECT_EQ(map.firstSharedLine(), c.firstShared) << c.what;
        // A breakpoint on a line takes the first index that stands on it.
        for (size_t index = 0; index < c.lineOfIndex.size(); ++index) {
            const int line = c.lineOfIndex[index];
            if (index == 0 || c.lineOfIndex[index - 1] != line) {
                EXPECT_EQ(map.firstIndexOn(line), static_cast<int>(index)) << c.what;
            }
        }
    }
}

struct ReportCase {
    const char* what;
    std::string source;
    std::vector<int> firstReported; // by copy line: the index a breakpoint there takes
};

TEST_F(RewrittenFile, ALineReportsWhenADebugStatementStandsOnIt) {
    // Directive and include pieces take an index the host never reports: a breakpoint on
    // such a line moves on, and one on a line they share takes the statement's index.
    const ReportCase cases[] = {
        {"directives and includes",
         "#define X 1\nmes 1\n#include \"b.as\"\nmes 3\n",
         {-1, 1, -1, 3}},
        {"after a directive joined by a NUL byte",
         std::string("a = 1\0\n#define Y\nmes 3\n", 21),
         {0, 2}},
        {"a statement joined to a directive",
         std::string("#define X 1\0x\nmes 2\nmes 3\n", 25),
         {1, 2}},
    };
    for (const ReportCase& c : cases) {
        std::string instrumented;
        std::vector<std::string> copy;
        ASSERT_TRUE(rewrite(c.source, instrumented, copy)) << c.what;
        const LineMap map = LineMap::fromInstrumented(0, instrumented);
        std::vector<int> seen;
        for (int line = 0; line < map.lineCount(); ++line)
            seen.push_back(map.firstReportedOn(line));
        EXPECT_EQ(seen, c.firstReported) << c.what << "\n" << instrumented;
    }
}

TEST(LineMap, AnswersMinusOneOutsideTheFile) {
    const LineMap map = LineMap::fromInstrumented(2, "_d 2,0:a = 1\r\n_d 2,1:b = 2\r\n");
    EXPECT_EQ(map.lineOf(1), 1);
    EXPECT_EQ(map.lineOf(2), -1);
    EXPECT_EQ(map.lineOf(-1), -1);
    EXPECT_EQ(map.firstIndexOn(2), -1);
    EXPECT_EQ(map.firstIndexOn(-1), -1);
    // Markers of another file index are not this file's.
    const LineMap other = LineMap::fromInstrumented(3, "_d 2,0:a = 1\r\n");
    EXPECT_EQ(other.lineOf(0), 0); // the line still takes its index, as a directive would
    EXPECT_EQ(LineMap().lineOf(0), -1);
}

} // namespace
