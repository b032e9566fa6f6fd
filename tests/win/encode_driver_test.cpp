// DBOutDir, DBCommonDir and DBEncode in the real DLL: real directories under the temp
// directory, real current-directory changes, the order of the results, the caller's
// buffer, and what stays of a run in the output directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "kvo_library.h"

using kvotest::KvoLibrary;

namespace {

std::string currentDirectory() {
    char buffer[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof buffer, buffer);
    return buffer;
}

void removeTree(const std::string& dir) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = dir + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

// A fresh library and a scratch tree: root\src (the scripts), root\out (the output
// directory), root\common, root\elsewhere (the current directory while a test runs).
class EncodeDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        static int counter = 0;
        char temp[MAX_PATH + 1] = {};
        GetTempPathA(sizeof temp, temp);
        root_ = std::string(temp) + "kvoenc-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++counter);
        for (const char* sub : {"", "\\src", "\\out", "\\common", "\\elsewhere"})
            ASSERT_TRUE(CreateDirectoryA((root_ + sub).c_str(), nullptr)) << root_ << sub;
        testStartDir_ = currentDirectory();
        ASSERT_TRUE(SetCurrentDirectoryA(path("elsewhere").c_str()));
        ASSERT_TRUE(lib_.DBEncode != nullptr && lib_.DBOutDir != nullptr &&
                    lib_.DBCommonDir != nullptr);
    }
    void TearDown() override {
        SetCurrentDirectoryA(testStartDir_.c_str());
        for (const std::string& f : extraFiles_)
            DeleteFileA(f.c_str());
        removeTree(root_);
    }

    std::string path(const std::string& relative) const { return root_ + "\\" + relative; }

    static void put(const std::string& file, const std::string& bytes) {
        HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h) << file;
        DWORD written = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(h);
    }
    static std::string get(const std::string& file) {
        HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "<missing>";
        std::string bytes;
        char chunk[4096];
        DWORD n = 0;
        while (ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0)
            bytes.append(chunk, n);
        CloseHandle(h);
        return bytes;
    }
    static bool exists(const std::string& file) {
        return GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    int32_t outDir(const std::string& dir) { return lib_.DBOutDir(0, dir.c_str(), 0, 0); }
    int32_t commonDir(const std::string& dir) { return lib_.DBCommonDir(0, dir.c_str(), 0, 0); }

    // DBEncode into a buffer full of garbage; list receives what the buffer holds after.
    int32_t encode(const std::string& scriptPath) {
        std::vector<char> buffer(4096, 'g');
        const int32_t result = lib_.DBEncode(buffer.data(), scriptPath.c_str(), 0, 0);
        list = buffer.data();
        return result;
    }

    KvoLibrary lib_;
    std::string root_;
    std::string testStartDir_;
    std::vector<std::string> extraFiles_;
    std::string list;
};

TEST_F(EncodeDriver, WithoutOutputDirectoryNothingIsDone) {
    put(path("src\\main.as"), "x\n");
    const std::string before = currentDirectory();
    EXPECT_EQ(KVO_NO_OUTPUT_DIR, encode(path("src\\main.as"))) << "fresh library";
    EXPECT_EQ("", list);
    EXPECT_EQ(KVO_OK, outDir(path("out")));
    EXPECT_EQ(KVO_OK, outDir(""));
    EXPECT_EQ(KVO_NO_OUTPUT_DIR, encode(path("src\\main.as"))) << "output directory set empty";
    EXPECT_EQ("", list);
    EXPECT_EQ(before, currentDirectory());
    EXPECT_FALSE(exists(path("out\\000.ds")));
}

TEST_F(EncodeDriver, SuccessRewritesFromTheScriptDirectoryAndRestoresTheCurrentOne) {
    put(path("src\\main.as"), "*start\n\t#include \"sub.as\"\nstop\n");
    put(path("src\\sub.as"), "mes 1\r\n");
    ASSERT_EQ(KVO_OK, outDir(path("out")));
    const std::string before = currentDirectory();
    EXPECT_EQ(KVO_OK, encode(path("src\\main.as")));
    EXPECT_EQ("main.as\r\nsub.as\r\n", list);
    EXPECT_EQ(before, currentDirectory());
    EXPECT_EQ("*start:_d 0,0\r\n#include \"001.ds\"\r\n_d 0,2:stop\r\n", get(path("out\\000.ds")));
    EXPECT_EQ("*start\r\n\t#include \"sub.as\"\r\nstop\r\n", get(path("out\\000.as")));
    EXPECT_EQ("_d 1,0:mes 1\r\n", get(path("out\\001.ds")));
    EXPECT_EQ("mes 1\r\n", get(path("out\\001.as")));
}

TEST_F(EncodeDriver, FailuresLeaveAnEmptyListAndTheCurrentDirectoryAsItWas) {
    put(path("src\\missing_include.as"), "#include \"none.as\"\n");
    put(path("src\\self.as"), "#include \"self.as\"\n");
    struct Case {
        const char* what;
        std::string outputDir;
        std::string script;
    } cases[] = {
        {"output directory does not exist", path("no_such_dir"), path("src\\self.as")},
        {"main script missing", path("out"), path("src\\none.as")},
        {"include missing", path("out"), path("src\\missing_include.as")},
        {"nesting limit", path("out"), path("src\\self.as")},
        {"script path ending in a backslash", path("out"), path("src\\")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KVO_OK, outDir(c.outputDir));
        const std::string before = currentDirectory();
        EXPECT_EQ(KVO_ENCODE_FAILED, encode(c.script));
        EXPECT_EQ("", list);
        EXPECT_EQ(before, currentDirectory());
    }
    EXPECT_FALSE(exists(path("no_such_dir")));
}

TEST_F(EncodeDriver, ScriptPathWithoutBackslashIsInTheCurrentDirectory) {
    put(path("elsewhere\\main.as"), "#include \"inc.as\"\n");
    put(path("elsewhere\\inc.as"), "y\n");
    ASSERT_EQ(KVO_OK, outDir(path("out")));
    EXPECT_EQ(KVO_OK, encode("main.as"));
    EXPECT_EQ("main.as\r\ninc.as\r\n", list);
    EXPECT_EQ(path("elsewhere"), currentDirectory());
    EXPECT_EQ("_d 1,0:y\r\n", get(path("out\\001.ds")));
}

TEST_F(EncodeDriver, CommonDirectoryServesIncludesAndTheMainScript) {
    put(path("src\\main.as"), "#include \"lib.as\"\n");
    put(path("common\\lib.as"), "from common\n");
    put(path("common\\only.as"), "main from common\n");
    ASSERT_EQ(KVO_OK, outDir(path("out")));
    ASSERT_EQ(KVO_OK, commonDir(path("common")));
    EXPECT_EQ(KVO_OK, encode(path("src\\main.as")));
    EXPECT_EQ("main.as\r\nlib.as\r\n", list);
    EXPECT_EQ("from common\r\n", get(path("out\\001.as")));
    EXPECT_EQ(KVO_OK, encode(path("src\\only.as")));
    EXPECT_EQ("only.as\r\n", list);
    EXPECT_EQ("_d 0,0:main from common\r\n", get(path("out\\000.ds")));
}

TEST_F(EncodeDriver, SecondRunLeavesHigherIndexesAlone) {
    put(path("src\\big.as"), "#include \"a.as\"\n#include \"a.as\"\n");
    put(path("src\\a.as"), "first\n");
    put(path("src\\small.as"), "second\n");
    ASSERT_EQ(KVO_OK, outDir(path("out")));
    ASSERT_EQ(KVO_OK, encode(path("src\\big.as")));
    ASSERT_EQ(KVO_OK, encode(path("src\\small.as")));
    EXPECT_EQ("small.as\r\n", list);
    EXPECT_EQ("_d 0,0:second\r\n", get(path("out\\000.ds")));
    EXPECT_EQ("_d 1,0:first\r\n", get(path("out\\001.ds")));
    EXPECT_EQ("_d 2,0:first\r\n", get(path("out\\002.ds")));
}

TEST_F(EncodeDriver, TrailingBackslashOnTheOutputDirectoryStillWorks) {
    put(path("src\\main.as"), "y\n");
    ASSERT_EQ(KVO_OK, outDir(path("out") + "\\"));
    EXPECT_EQ(KVO_OK, encode(path("src\\main.as")));
    EXPECT_EQ("_d 0,0:y\r\n", get(path("out\\000.ds")));
}

// Mended: a script in a drive's root makes that root current, not the drive's current
// directory ("C:") or nothing (""). The current directory is a subdirectory of the same
// drive, so either fault would look the script up in the wrong place.
TEST_F(EncodeDriver, ScriptInTheRootOfADriveIsFoundThere) {
    ASSERT_EQ(':', root_[1]);
    const std::string drive = root_.substr(0, 2);
    const std::string name = "kvoenc-" + std::to_string(GetCurrentProcessId()) + "-root.as";
    extraFiles_.push_back(drive + "\\" + name);
    put(drive + "\\" + name, "at the root\n");
    ASSERT_EQ(KVO_OK, outDir(path("out")));
    ASSERT_EQ(KVO_OK, commonDir(path("common"))); // an empty one would fall back to the root
    for (const std::string& script : {drive + "\\" + name, "\\" + name}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(KVO_OK, encode(script));
        EXPECT_EQ(name + "\r\n", list);
        EXPECT_EQ(path("elsewhere"), currentDirectory());
        EXPECT_EQ("_d 0,0:at the root\r\n", get(path("out\\000.ds")));
        DeleteFileA(path("out\\000.ds").c_str());
    }
}

// Decided: texts longer than their buffers are refused, nothing is cut.
TEST_F(EncodeDriver, OverLongDirectoryTextsAreRefusedAndTheOldSettingKept) {
    put(path("src\\main.as"), "#include \"lib.as\"\n");
    put(path("common\\lib.as"), "z\n");
    ASSERT_EQ(KVO_OK, outDir(path("out")));
    ASSERT_EQ(KVO_OK, commonDir(path("common")));
    const std::string longest(263, 'd'), tooLong(264, 'd');
    EXPECT_EQ(KVO_TOO_LONG, outDir(tooLong));
    EXPECT_EQ(KVO_TOO_LONG, commonDir(tooLong));
    EXPECT_EQ(KVO_OK, encode(path("src\\main.as"))) << "the old settings still hold";
    EXPECT_EQ("_d 1,0:z\r\n", get(path("out\\001.ds")));
    EXPECT_EQ(KVO_OK, outDir(longest));
    EXPECT_EQ(KVO_OK, commonDir(longest));
    EXPECT_EQ(KVO_ENCODE_FAILED, encode(path("src\\main.as")))
        << "263 characters are taken as they are";
}

TEST_F(EncodeDriver, OverLongScriptPathsAreRefusedWithoutTouchingAnything) {
    ASSERT_EQ(KVO_OK, outDir(path("out")));
    const std::string cwd = currentDirectory();
    const std::string alone = "C:\\" + std::string(261, 'p'); // 264
    const std::string joined(263 - cwd.size(), 'n');          // cwd\name: 264
    for (const std::string& script : {alone, joined}) {
        SCOPED_TRACE(script.size());
        EXPECT_EQ(KVO_TOO_LONG, encode(script));
        EXPECT_EQ("", list);
        EXPECT_EQ(cwd, currentDirectory());
    }
    EXPECT_FALSE(exists(path("out\\000.ds")));
}

} // namespace
