// Splitting DBEncode's script path into the directory made current for the run and the
// bare name the main script is rewritten under.
#include <gtest/gtest.h>

#include <string>

#include "instrument/script_path.h"

namespace {

// savedDir matters only when scriptPath has no backslash; otherwise the directory comes from
// scriptPath itself and fullPath repeats it unchanged.
struct PathCase {
    std::string scriptPath;
    const char* savedDir;
    const char* directory;
    const char* sourceName;
    const char* fullPath;
};

TEST(ScriptPath, SplitsAtTheLastBackslash) {
    // A bare name is joined to savedDir with a backslash even if savedDir already ends in one, so
    // "C:\" and "main.as" give two in a row. "C:main.as" has no backslash, so it counts as a bare
    // name and keeps its drive prefix.
    const PathCase cases[] = {
        {"C:\\proj\\main.as", "D:\\any", "C:\\proj", "main.as", "C:\\proj\\main.as"},
        {"main.as", "D:\\work", "D:\\work", "main.as", "D:\\work\\main.as"},
        {"src\\main.as", "D:\\work", "src", "main.as", "src\\main.as"},
        {"C:\\proj\\", "D:\\any", "C:\\proj", "", "C:\\proj\\"},
        {"a\\b\\c.as", "D:\\", "a\\b", "c.as", "a\\b\\c.as"},
        {"main.as", "C:\\", "C:\\", "main.as", "C:\\\\main.as"},
        // The drive root stays a root: "C:" alone is the drive's current directory.
        {"C:\\main.as", "D:\\any", "C:\\", "main.as", "C:\\main.as"},
        {"\\main.as", "D:\\any", "\\", "main.as", "\\main.as"},
        {"C:\\\\main.as", "D:\\any", "C:\\", "main.as", "C:\\\\main.as"},
        {"C:main.as", "D:\\work", "D:\\work", "C:main.as", "D:\\work\\C:main.as"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.scriptPath);
        kvo::ScriptPath out;
        ASSERT_TRUE(kvo::splitScriptPath(c.scriptPath.c_str(), c.savedDir, out));
        EXPECT_STREQ(c.directory, out.directory);
        EXPECT_STREQ(c.sourceName, out.sourceName);
        EXPECT_STREQ(c.fullPath, out.fullPath);
    }
}

TEST(ScriptPath, PathsThatDoNotFitAreRefused) {
    // Long enough for a short bare name to reach the limit on the joined path: 253 + 1 + 9 = 263
    // still fits. The first two cases contain a backslash, so dir adds nothing to their length.
    const std::string dir = "D:\\" + std::string(250, 'd'); // 253 characters
    struct Case {
        std::string scriptPath;
        bool fits;
    } cases[] = {
        {"C:\\" + std::string(260, 'p'), true},  // 263 characters
        {"C:\\" + std::string(261, 'p'), false}, // 264
        {std::string(9, 'n'), true},             // dir \ name: 263
        {std::string(10, 'n'), false},           // 264
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scriptPath.size());
        kvo::ScriptPath out;
        EXPECT_EQ(c.fits, kvo::splitScriptPath(c.scriptPath.c_str(), dir.c_str(), out));
        // A refusal must leave both strings empty, not cut short.
        if (!c.fits) {
            EXPECT_STREQ("", out.fullPath);
            EXPECT_STREQ("", out.directory);
        }
    }
}

} // namespace
