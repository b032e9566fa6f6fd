// Reads the built plug-in's PE file and checks its export directory against the export
// index, and that it imports nothing but system DLLs.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kvo_library.h"

namespace {

// One expected export: the ordinal callers may import by, and the name with its stdcall
// decoration, where @16 is the bytes of arguments.
struct IndexRow {
    int ordinal;
    const char* name;
};

// The export index: ordinal k is row k, in byte order of the decorated names.
const IndexRow kIndex[] = {
    {1, "_Break@16"},
    {2, "_BreakApp@16"},
    {3, "_ClearBreakPoint@16"},
    {4, "_CloseDebugChannel@16"},
    {5, "_CloseDebugHandle@16"},
    {6, "_CreateDebugChannel@16"},
    {7, "_DBCommonDir@16"},
    {8, "_DBEncode@16"},
    {9, "_DBOutDir@16"},
    {10, "_Debug@16"},
    {11, "_DebugExec@16"},
    {12, "_DeleteBreakPoint@16"},
    {13, "_FindBreakPoint@16"},
    {14, "_GenerateChannelName@16"},
    {15, "_GetBreakPoint@16"},
    {16, "_GetCurrentLine@16"},
    {17, "_GetExceptionInfo@16"},
    {18, "_GetSystemColor@16"},
    {19, "_KVODebugGetVer@16"},
    {20, "_OpenDebugChannel@16"},
    {21, "_RegisterDebugWindow@16"},
    {22, "_ResumeApp@16"},
    {23, "_SetBreakPoint@16"},
    {24, "_StepInApp@16"},
};

// Holds the file as it lies on disk, not as the loader maps it, so every relative virtual address
// must go through at(). The pointers handed out point into bytes_ and last only as long as the
// object.
class PeImage {
  public:
    explicit PeImage(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A file that could not be opened leaves bytes_ empty and fails here. Check this before nt(),
    // which reads the headers without looking at the size.
    bool ok() const { return bytes_.size() > 0x400; }
    const IMAGE_NT_HEADERS32* nt() const {
        auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes_.data());
        return reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes_.data() + dos->e_lfanew);
    }
    // File bytes at a relative virtual address.
    const char* at(DWORD rva) const {
        const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt());
        for (int i = 0; i < nt()->FileHeader.NumberOfSections; ++i, ++s) {
            // With a section at address 0x1000 whose raw data starts at 0x400, rva 0x1010 gives
            // file offset 0x410.
            if (rva >= s->VirtualAddress && rva < s->VirtualAddress + s->Misc.VirtualSize)
                return bytes_.data() + s->PointerToRawData + (rva - s->VirtualAddress);
        }
        // An absent directory has address 0, which lies in no section, so the tests' null checks
        // catch it.
        return nullptr;
    }
    const IMAGE_DATA_DIRECTORY& directory(int index) const {
        return nt()->OptionalHeader.DataDirectory[index];
    }

  private:
    std::vector<char> bytes_;
};

std::string dllPath() {
    return kvotest::programDirectory() + kvotest::kFrontEndDll;
}

TEST(ExportTable, ModuleNameNamesAndOrdinalsFollowTheIndex) {
    PeImage pe(dllPath());
    ASSERT_TRUE(pe.ok());
    // The 32-bit header layout must be confirmed before directory() is used: a 64-bit optional
    // header keeps its data directories at another offset.
    ASSERT_EQ(IMAGE_FILE_MACHINE_I386, pe.nt()->FileHeader.Machine);
    ASSERT_TRUE(pe.nt()->FileHeader.Characteristics & IMAGE_FILE_DLL);
    const IMAGE_DATA_DIRECTORY& dir = pe.directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(pe.at(dir.VirtualAddress));
    ASSERT_NE(nullptr, exports);
    EXPECT_STREQ("kvodebug.ovx", pe.at(exports->Name));
    EXPECT_EQ(1u, exports->Base);
    // Counts the address table, so an export without a name would show here though not in the name
    // comparison below.
    EXPECT_EQ(24u, exports->NumberOfFunctions);

    auto names = reinterpret_cast<const DWORD*>(pe.at(exports->AddressOfNames));
    auto ordinals = reinterpret_cast<const WORD*>(pe.at(exports->AddressOfNameOrdinals));
    std::vector<std::pair<std::string, int>> seen;
    // The ordinal table holds indexes counted from zero; index 0 plus Base 1 gives ordinal 1.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        seen.emplace_back(pe.at(names[i]), ordinals[i] + exports->Base);

    // Exactly the index: every row's name at its row's ordinal, in name order.
    std::vector<std::pair<std::string, int>> expected;
    for (const IndexRow& row : kIndex)
        expected.emplace_back(row.name, row.ordinal);
    EXPECT_EQ(expected, seen);
}

TEST(ExportTable, ImportsOnlySystemDlls) {
    PeImage pe(dllPath());
    ASSERT_TRUE(pe.ok());
    const IMAGE_DATA_DIRECTORY& dir = pe.directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    auto imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(pe.at(dir.VirtualAddress));
    ASSERT_NE(nullptr, imp);
    const std::vector<std::string> allowed = {"kernel32.dll", "user32.dll", "msvcrt.dll"};
    int count = 0;
    // The descriptor array has no stored count here; an entry with a zero Name ends it.
    for (; imp->Name != 0; ++imp, ++count) {
        std::string name = pe.at(imp->Name);
        // DLL names ignore case, and the import table may spell them either way.
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        EXPECT_NE(allowed.end(), std::find(allowed.begin(), allowed.end(), name))
            << "imports " << name;
    }
    // Without this, an empty import table would pass with nothing checked.
    EXPECT_GT(count, 0);
}

TEST(ExportTable, EveryExportResolvesByItsDecoratedName) {
    kvotest::KvoLibrary lib;
    for (const IndexRow& row : kIndex) {
        // Stops at a missing name, since two failed lookups would compare equal below.
        ASSERT_NE(nullptr, lib.find(row.name)) << row.name;
        EXPECT_EQ(lib.find(row.name), GetProcAddress(lib.module, MAKEINTRESOURCEA(row.ordinal)))
            << row.name;
    }
}

} // namespace
