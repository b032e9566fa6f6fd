// Every buffer a caller hands the library, filled into a larger buffer pre-set to a pattern:
// the text ends where its capacity says, and nothing past its terminator changes. The file
// list at its largest size and one byte more, the channel name, and both texts of the
// exception report (raised by this program run again as the launcher's debuggee).
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "kvo_library.h"
#include "scratch_files.h"
#include "test_support.h"

using kvotest::KvoLibrary;

namespace {

constexpr char kPattern = '\x5A';
constexpr size_t kSlack = 64; // pattern bytes beyond the capacity

// A caller's buffer of capacity bytes inside a larger one of pattern bytes.
struct GuardedBuffer {
    explicit GuardedBuffer(size_t capacity) : bytes(capacity + kSlack, kPattern) {}
    char* data() { return bytes.data(); }
    // Bytes after the first NUL that are no longer the pattern; -1 without a NUL.
    int changedAfterText() const {
        const void* nul = memchr(bytes.data(), '\0', bytes.size());
        if (nul == nullptr) return -1;
        int changed = 0;
        for (size_t i = static_cast<const char*>(nul) - bytes.data() + 1; i < bytes.size(); ++i)
            if (bytes[i] != kPattern) ++changed;
        return changed;
    }
    std::string text() const { return bytes.data(); }
    std::vector<char> bytes;
};

// An exception code no table names: its name is the longest, "General Exception".
constexpr DWORD kUnlistedCode = 0xE0424B56u;

LONG CALLBACK continueRaised(EXCEPTION_POINTERS* pointers) {
    return pointers->ExceptionRecord->ExceptionCode == kUnlistedCode ? EXCEPTION_CONTINUE_EXECUTION
                                                                     : EXCEPTION_CONTINUE_SEARCH;
}

// The debuggee: raises the unlisted code, handles it itself, and lives on (a minute at the
// most) so that the launcher's loop runs until the test has seen the record and ends it.
KVO_CHILD_MODE(raise_unlisted) {
    (void)args;
    AddVectoredExceptionHandler(1, continueRaised);
    RaiseException(kUnlistedCode, 0, 0, nullptr);
    Sleep(60000);
    return 0;
}

// Ends the launcher (and the debuggee with it), then closes the channel, however the test
// leaves: the library must not be unloaded under a running launcher.
struct LauncherGuard {
    KvoLibrary& lib;
    ~LauncherGuard() {
        lib.CloseDebugHandle(0, 0, 0, 0);
        lib.CloseDebugChannel(0, 0, 0, 0);
    }
};

TEST(CallerBuffer, ExceptionNameAndAddressFillTheirBuffersExactly) {
    KvoLibrary lib;
    const std::string channel = kvotest::uniqueChannelName("buffers");
    ASSERT_EQ(KVO_OK, lib.CreateDebugChannel(0, channel.c_str(), 0, 0));
    ASSERT_EQ(KVO_OK, lib.DebugExec(0, kvotest::childCommandLine("raise_unlisted").c_str(), 0, 0));
    LauncherGuard guard{lib};
    const bool recorded = kvotest::waitUntil([&] {
        KvoLineStatus status{};
        return lib.GetCurrentLine(&status, 0, 0, 0) == KVO_OK &&
               status.state == KVO_STATE_EXCEPTION;
    });
    ASSERT_TRUE(recorded) << "the launcher recorded no exception";

    GuardedBuffer name(KVO_EXCEPTION_NAME_BUFFER), address(KVO_EXCEPTION_ADDRESS_BUFFER);
    EXPECT_EQ(KVO_OK, lib.GetExceptionInfo(name.data(), 0, 0, address.data()));
    EXPECT_EQ("General Exception", name.text());
    EXPECT_EQ(KVO_EXCEPTION_NAME_BUFFER - 1u, name.text().size());
    EXPECT_EQ(0, name.changedAfterText());
    EXPECT_EQ(KVO_EXCEPTION_ADDRESS_BUFFER - 1u, address.text().size());
    EXPECT_EQ("0x", address.text().substr(0, 2));
    EXPECT_EQ(0, address.changedAfterText());
    EXPECT_EQ(KVO_OK, lib.CloseDebugHandle(0, 0, 0, 0)) << "the debuggee was still running";
}

TEST(CallerBuffer, ChannelNameStaysInItsTwelveBytes) {
    KvoLibrary lib;
    GuardedBuffer name(KVO_CHANNEL_NAME_BUFFER);
    EXPECT_EQ(KVO_OK, lib.GenerateChannelName(name.data(), 0, 0, 0));
    EXPECT_FALSE(name.text().empty());
    EXPECT_LT(name.text().size(), static_cast<size_t>(KVO_CHANNEL_NAME_BUFFER));
    EXPECT_EQ(0, name.changedAfterText());
}

// A scratch folder with an output folder in it, set as the output directory.
class FileListFit : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        ASSERT_TRUE(CreateDirectoryA(scratch_.path("out").c_str(), nullptr));
        ASSERT_EQ(KVO_OK, lib_.DBOutDir(0, scratch_.path("out").c_str(), 0, 0));
    }
    void put(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(kvotest::writeFile(scratch_.path(name), bytes)) << name;
    }

    KvoLibrary lib_;
    kvotest::ScratchFolder scratch_{"buf"};
};

TEST_F(FileListFit, LargestListFitsAndOneByteMoreFailsTheRun) {
    // 47 entries of an 85-byte name and CR LF: 4089 bytes, with the main script's entry
    // "m.as\r\n" 4095, the most the list holds; "mm.as\r\n" makes it 4096.
    const std::string include(85, 'i');
    std::string main;
    for (int i = 0; i < 47; ++i)
        main += "#include \"" + include + "\"\n";
    put(include, "x\n");
    put("m.as", main);
    put("mm.as", main);

    GuardedBuffer fits(KVO_FILE_LIST_BUFFER);
    EXPECT_EQ(KVO_OK, lib_.DBEncode(fits.data(), scratch_.path("m.as").c_str(), 0, 0));
    EXPECT_EQ(KVO_FILE_LIST_BUFFER - 1u, fits.text().size());
    EXPECT_EQ("m.as\r\n" + include + "\r\n", fits.text().substr(0, 6 + include.size() + 2));
    EXPECT_EQ(0, fits.changedAfterText());

    GuardedBuffer over(KVO_FILE_LIST_BUFFER);
    EXPECT_EQ(KVO_ENCODE_FAILED, lib_.DBEncode(over.data(), scratch_.path("mm.as").c_str(), 0, 0));
    EXPECT_EQ("", over.text());
    EXPECT_EQ(0, over.changedAfterText()) << "a failed run writes only the terminator";
}

} // namespace
