// DBOutDir, DBCommonDir and DBEncode in the real DLL: real directories under the temp
// directory, real current-directory changes, the order of the results, the caller's
// buffer, and what stays of a run in the output directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fault_library.h"
#include "kvo_library.h"
#include "scratch_files.h"

using kvotest::FaultLibrary;
using kvotest::KvoLibrary;

namespace {

std::string currentDirectory() {
    char buffer[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof buffer, buffer);
    return buffer;
}

// A fresh library and a scratch tree: root\src (the scripts), root\out (the output
// directory), root\common, root\elsewhere (the current directory while a test runs).
class EncodeDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok()) << root_;
        for (const char* sub : {"\\src", "\\out", "\\common", "\\elsewhere"})
            ASSERT_TRUE(CreateDirectoryA((root_ + sub).c_str(), nullptr)) << root_ << sub;
        testStartDir_ = currentDirectory();
        ASSERT_TRUE(SetCurrentDirectoryA(path("elsewhere").c_str()));
        ASSERT_TRUE(lib_.DBEncode != nullptr && lib_.DBOutDir != nullptr &&
                    lib_.DBCommonDir != nullptr);
    }
    void TearDown() override {
        // Out of the scratch folder before it goes.
        SetCurrentDirectoryA(testStartDir_.c_str());
        for (const std::string& f : extraFiles_)
            DeleteFileA(f.c_str());
    }

    std::string path(const std::string& relative) const { return scratch_.path(relative); }

    static void put(const std::string& file, const std::string& bytes) {
        ASSERT_TRUE(kvotest::writeFile(file, bytes)) << file;
    }
    static std::string get(const std::string& file) { return kvotest::readFile(file); }
    static bool exists(const std::string& file) { return kvotest::fileExists(file); }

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
    kvotest::ScratchFolder scratch_{"enc"};
    const std::string root_ = scratch_.root();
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
    put(path("src\\device.as"), "#include \"NUL\"\n");
    put(path("src\\device_path.as"), "#include \"\\\\.\\NUL\"\n");
    struct Case {
        const char* what;
        std::string outputDir;
        std::string script;
    } cases[] = {
        {"output directory does not exist", path("no_such_dir"), path("src\\self.as")},
        {"main script missing", path("out"), path("src\\none.as")},
        {"include missing", path("out"), path("src\\missing_include.as")},
        {"nesting limit", path("out"), path("src\\self.as")},
        {"include naming a device", path("out"), path("src\\device.as")},
        {"include in the device namespace", path("out"), path("src\\device_path.as")},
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

// A drive's files in the long-path forms \\?\C:\... and \\.\C:\... are files, not devices:
// an include so written is rewritten like any other. Mended: both were refused as devices.
TEST_F(EncodeDriver, LongPathFormsOfADrivesFileAreRewritten) {
    put(path("common\\lib.as"), "lib\n");
    for (const char* prefix : {"\\\\?\\", "\\\\.\\"}) {
        SCOPED_TRACE(prefix);
        const std::string included = prefix + path("common\\lib.as");
        put(path("src\\main.as"), "#include \"" + included + "\"\n");
        ASSERT_EQ(KVO_OK, outDir(path("out")));
        EXPECT_EQ(KVO_OK, encode(path("src\\main.as")));
        EXPECT_EQ("main.as\r\n" + included + "\r\n", list);
        EXPECT_EQ("lib\r\n", get(path("out\\001.as")));
    }
}

// Mended: the survey's record of a source was its file alone (volume and index), which a
// save in place keeps. main.as, saved between the survey and the rewriting's open so that
// an include line now names out\001.as, passed as surveyed: a.as (index 1) created
// out\001.as over the user's file before the run failed at that include. The test copy of
// the plug-in saves it at that moment (its third open: the survey's of main.as and a.as come
// first). The save shows in the size or in the last-write time, each case changing one of
// them alone, and the run fails as main.as opens, before any output.
TEST_F(EncodeDriver, ASourceSavedInPlaceDuringTheRunFailsItBeforeAnyOutput) {
    FaultLibrary faults;
    ASSERT_TRUE(faults.hooked());
    const std::string script = path("src\\main.as");
    const std::string user = path("out\\001.as");
    const std::string saved = "#include \"a.as\"\r\n#include \"" + user + "\"\r\n";
    const struct {
        const char* what;
        std::string before;    // main.as as the survey reads it
        LONGLONG laterByTicks; // the save's write time against the one the survey saw
    } cases[] = {
        {"another size, the same write time", "#include \"a.as\"\r\n", 0},
        {"the same size, a later write time",
         "#include \"a.as\"\r\n" + std::string(saved.size() - 18, ';') + "\n", 10000000},
    };
    ASSERT_EQ(0, faults.DBOutDir(0, path("out").c_str(), 0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.laterByTicks != 0, c.before.size() == saved.size());
        put(script, c.before);
        put(path("src\\a.as"), "a\r\n");
        put(user, "user\r\n");
        DeleteFileA(path("out\\000.ds").c_str());
        int opens = 0;
        bool savedInPlace = false;
        faults.onPoint = [&](int point) {
            if (point != kvo::kEncoderOpens || ++opens != 3) return;
            // The same file, written over from its start.
            HANDLE file = CreateFileA(script.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) return;
            BY_HANDLE_FILE_INFORMATION before, after;
            FILETIME written;
            DWORD done = 0;
            if (GetFileInformationByHandle(file, &before) &&
                WriteFile(file, saved.data(), static_cast<DWORD>(saved.size()), &done, nullptr)) {
                ULARGE_INTEGER t;
                t.LowPart = before.ftLastWriteTime.dwLowDateTime;
                t.HighPart = before.ftLastWriteTime.dwHighDateTime;
                t.QuadPart += c.laterByTicks;
                written.dwLowDateTime = t.LowPart;
                written.dwHighDateTime = t.HighPart;
                savedInPlace = done == saved.size() &&
                               SetFileTime(file, nullptr, nullptr, &written) &&
                               GetFileInformationByHandle(file, &after) &&
                               after.nFileIndexLow == before.nFileIndexLow &&
                               after.nFileIndexHigh == before.nFileIndexHigh;
            }
            CloseHandle(file);
        };
        std::vector<char> buffer(4096, 'g');
        EXPECT_EQ(KVO_ENCODE_FAILED, faults.DBEncode(buffer.data(), script.c_str(), 0, 0));
        faults.onPoint = [](int) {};
        EXPECT_TRUE(savedInPlace) << "the test could not save main.as in place";
        EXPECT_EQ(saved, get(script));
        EXPECT_EQ("user\r\n", get(user)) << "an output replaced the include";
        EXPECT_FALSE(exists(path("out\\000.ds"))) << "an output was created";
    }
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

// A file found in a subfolder or in the common folder is read from there, but the names it
// includes are looked up like every other: in the script's folder, then the common folder,
// never beside the including file.
TEST_F(EncodeDriver, NestedIncludesResolveFromTheScriptFolderThenTheCommonFolder) {
    ASSERT_TRUE(CreateDirectoryA(path("src\\lib").c_str(), nullptr));
    put(path("src\\main.as"), "#include \"lib\\a.as\"\n#include \"c.as\"\n");
    put(path("src\\lib\\a.as"), "#include \"b.as\"\n");
    put(path("src\\lib\\b.as"), "wrong: beside lib\\a.as\n");
    put(path("src\\b.as"), "b from the script folder\n");
    put(path("common\\c.as"), "#include \"d.as\"\n#include \"e.as\"\n");
    put(path("common\\d.as"), "wrong: beside common\\c.as\n");
    put(path("src\\d.as"), "d from the script folder\n");
    put(path("common\\e.as"), "e from the common folder\n");
    ASSERT_EQ(0, outDir(path("out")));
    ASSERT_EQ(0, commonDir(path("common")));
    EXPECT_EQ(0, encode(path("src\\main.as")));
    EXPECT_EQ("main.as\r\nlib\\a.as\r\nb.as\r\nc.as\r\nd.as\r\ne.as\r\n", list);
    EXPECT_EQ("b from the script folder\r\n", get(path("out\\002.as")));
    EXPECT_EQ("d from the script folder\r\n", get(path("out\\004.as")));
    EXPECT_EQ("e from the common folder\r\n", get(path("out\\005.as")));

    // A name that only the subfolder holds is not found at all.
    put(path("src\\outer.as"), "#include \"lib\\g.as\"\n");
    put(path("src\\lib\\g.as"), "#include \"h.as\"\n");
    put(path("src\\lib\\h.as"), "only beside lib\\g.as\n");
    EXPECT_EQ(-1, encode(path("src\\outer.as")));
    EXPECT_EQ("", list);
}

// A relative script path with a folder in it: that folder, taken from the current
// directory, is current for the run, and the current directory is the same afterwards.
TEST_F(EncodeDriver, RelativeScriptPathWithAFolder) {
    put(path("src\\main.as"), "#include \"sub.as\"\n");
    put(path("src\\sub.as"), "from src\n");
    put(path("sub.as"), "wrong: beside the current directory\n");
    ASSERT_EQ(0, outDir(path("out")));
    ASSERT_TRUE(SetCurrentDirectoryA(root_.c_str()));
    EXPECT_EQ(0, encode("src\\main.as"));
    EXPECT_EQ("main.as\r\nsub.as\r\n", list);
    EXPECT_EQ("from src\r\n", get(path("out\\001.as")));
    EXPECT_EQ(root_, currentDirectory());
}

// A script folder that cannot be made current (here it does not exist): the run goes on in
// the directory that was current, looks the names up there first, and leaves it current.
TEST_F(EncodeDriver, ScriptFolderThatCannotBeMadeCurrent) {
    put(path("elsewhere\\main.as"), "#include \"inc.as\"\n");
    put(path("elsewhere\\inc.as"), "from the current directory\n");
    put(path("src\\file"), "a file, not a folder\n");
    ASSERT_EQ(0, outDir(path("out")));
    for (const std::string& script :
         {path("no such folder\\main.as"), path("src\\file\\main.as")}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(0, encode(script));
        EXPECT_EQ("main.as\r\ninc.as\r\n", list);
        EXPECT_EQ("from the current directory\r\n", get(path("out\\001.as")));
        EXPECT_EQ(path("elsewhere"), currentDirectory());
    }
    EXPECT_EQ(-1, encode(path("no such folder\\other.as")));
    EXPECT_EQ(path("elsewhere"), currentDirectory());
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

// Mended: with the output directory the script's own folder, however it was spelled, the
// run opened 000.as for writing over the script 000.as it was reading: the script was
// emptied and the session ran nothing. The run fails before that output is opened.
TEST_F(EncodeDriver, OutputDirectoryThatHoldsASourceFailsTheRunAndSparesIt) {
    const std::string leaf = "a script folder with a long name";
    const std::string folder = path(leaf);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    char shortFolder[MAX_PATH + 1] = {};
    ASSERT_NE(0u, GetShortPathNameA(folder.c_str(), shortFolder, sizeof shortFolder));
    ASSERT_NE(folder, shortFolder);
    std::string upper = folder, slashes = folder;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (char& c : slashes)
        if (c == '\\') c = '/';
    const std::string spellings[] = {
        folder,        upper,       folder + "\\", folder + "\\.", path("out\\..\\" + leaf),
        slashes,       shortFolder,
        ".", // relative names count from the script's folder, current during the run
        "..\\" + leaf,
    };
    const std::string script = folder + "\\000.as", bytes = "*start\r\nmes 1\r\n";
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        put(script, bytes);
        ASSERT_EQ(0, outDir(spelling));
        const std::string before = currentDirectory();
        EXPECT_EQ(-1, encode(script));
        EXPECT_EQ("", list);
        EXPECT_EQ(bytes, get(script));
        EXPECT_FALSE(exists(folder + "\\000.ds")) << "neither output is opened";
        EXPECT_EQ(before, currentDirectory());
    }

    // An include named as its own copy, in the same folder: the main script's outputs are
    // written, the include keeps its bytes.
    put(folder + "\\main.as", "#include \"001.as\"\n");
    put(folder + "\\001.as", "inc\r\n");
    ASSERT_EQ(0, outDir(folder));
    EXPECT_EQ(-1, encode(folder + "\\main.as"));
    EXPECT_EQ("inc\r\n", get(folder + "\\001.as"));
    EXPECT_EQ("#include \"001.ds\"\r\n", get(folder + "\\000.ds"));
    EXPECT_FALSE(exists(folder + "\\001.ds"));

    // The same names in another folder are sources like any other.
    ASSERT_EQ(0, outDir(path("out")));
    EXPECT_EQ(0, encode(folder + "\\main.as"));
    EXPECT_EQ("main.as\r\n001.as\r\n", list);
    EXPECT_EQ("inc\r\n", get(path("out\\001.as")));
}

// Mended: only the sources opened so far were compared with an output. With the output
// directory the script's folder, lib.as (index 1) created 001.ds and 001.as there: the
// user's 001.as that the next include line names was emptied, or, when 001.as lay in the
// common folder, the new copy was found first; either way the run read its own copy and
// reported success. Now the run fails before lib.as's outputs open and every file keeps its
// bytes; runs that name no source keep working into that folder, again and again.
TEST_F(EncodeDriver, OutputDirectoryThatHoldsALaterIncludeFailsTheRunAndSparesIt) {
    const std::string folder = path("src");
    const std::string main = "#include \"lib.as\"\r\n#include \"001.as\"\r\n";
    const std::string user = "*mine\r\nmes 1\r\n";
    ASSERT_EQ(0, commonDir(path("common")));
    ASSERT_EQ(0, outDir(folder));
    struct Case {
        std::string userFile;
        std::string firstUnopened; // the first output the run must not create
    };
    const Case cases[] = {{folder + "\\001.as", folder + "\\001.ds"},
                          {path("common\\001.as"), folder + "\\002.ds"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userFile);
        put(folder + "\\main.as", main);
        put(folder + "\\lib.as", "lib\r\n");
        put(c.userFile, user);
        EXPECT_EQ(-1, encode(folder + "\\main.as"));
        EXPECT_EQ("", list);
        EXPECT_EQ(user, get(c.userFile));
        EXPECT_EQ(main, get(folder + "\\main.as"));
        EXPECT_EQ("lib\r\n", get(folder + "\\lib.as"));
        EXPECT_FALSE(exists(c.firstUnopened));
        DeleteFileA(c.userFile.c_str());
        DeleteFileA((folder + "\\001.as").c_str());
    }

    put(folder + "\\main.as", "#include \"lib.as\"\r\n");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(0, encode(folder + "\\main.as"));
        EXPECT_EQ("main.as\r\nlib.as\r\n", list);
        EXPECT_EQ("lib\r\n", get(folder + "\\001.as"));
    }
}

// Mended: a current directory that GetCurrentDirectoryA cannot give out (it answers 0 past
// 260 characters) left nothing to go back to, and the front-end stayed in the script's
// directory after the run.
TEST_F(EncodeDriver, CurrentDirectoryThatCannotBeSavedIsRefusedBeforeAnythingChanges) {
    put(path("src\\main.as"), "y\n");
    ASSERT_EQ(0, outDir(path("out")));
    // Deeper than MAX_PATH: only the wide calls in their \\?\ form reach it.
    const std::wstring top = L"\\\\?\\" + std::wstring(root_.begin(), root_.end());
    std::vector<std::wstring> chain;
    for (std::wstring deep = top; deep.size() < top.size() + 300;) {
        deep += L"\\" + std::wstring(40, L'd');
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
        chain.push_back(deep);
    }
    ASSERT_TRUE(SetCurrentDirectoryW(chain.back().c_str())) << GetLastError();
    char probe[MAX_PATH + 1];
    const DWORD answer = GetCurrentDirectoryA(261, probe);
    ASSERT_TRUE(answer == 0 || answer >= 261) << "the test needs a directory DBEncode cannot save";
    wchar_t before[1024] = {}, after[1024] = {};
    GetCurrentDirectoryW(1024, before);

    EXPECT_EQ(-2, encode(path("src\\main.as")));
    EXPECT_EQ("", list);
    GetCurrentDirectoryW(1024, after);
    EXPECT_EQ(std::wstring(before), std::wstring(after));
    EXPECT_FALSE(exists(path("out\\000.ds")));

    SetCurrentDirectoryA(testStartDir_.c_str());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        RemoveDirectoryW(it->c_str());
}

} // namespace
