// Whether a script is UTF-8 text that a code page would misread, and what is said of it.
#include <gtest/gtest.h>

#include "kvodbg/session/script_charset.h"

using namespace kvodbg;

namespace {

// The answer is true only if the whole text is well-formed UTF-8 and at least one character lies
// beyond ASCII. One bad sequence is enough to refuse it: in the row cut at the end, e6 announces
// three bytes and only two are there.
TEST(ScriptCharset, Utf8BeyondAscii) {
    const struct {
        const char* what;
        // A std::string with an explicit length keeps the NUL row at its 4 bytes; built from the
        // bare literal it would stop after the first two.
        std::string text;
        bool utf8;
    } cases[] = {
        {"Japanese in UTF-8", "mes \"\xe6\x97\xa5\xe6\x9c\xac\"\n", true},
        {"an accent in UTF-8", "mes \"caf\xc3\xa9\"", true},
        {"four bytes, the last character", "\xf4\x8f\xbf\xbf", true},
        {"ASCII alone", "mes 1\n", false},
        {"nothing", "", false},
        {"Shift_JIS", "mes \"\x93\xfa\x96\x7b\"\n", false},
        {"Latin-1", "mes \"caf\xe9\"\n", false},
        {"an overlong slash", "\xc0\xaf", false},
        {"an overlong three bytes", "\xe0\x80\xaf", false},
        {"a surrogate", "\xed\xa0\x80", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"cut at the end", "ok \xe6\x97", false},
        {"a lone continuation byte", "a\x80", false},
        {"a NUL among UTF-8", std::string("\xc3\xa9\0x", 4), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUtf8BeyondAscii(c.text), c.utf8) << c.what;
}

// The last argument picks the advice: true gives the iconv command, false the change of locale.
TEST(ScriptCharset, TheNoteNamesTheFilesAndWhatToDo) {
    EXPECT_EQ(utf8ScriptNote({"main.as"}, 1252, true),
              "main.as is UTF-8 text, but the host reads scripts (and the names they include) in "
              "the system's code page 1252, where characters beyond ASCII are others: convert it "
              "to that code page (iconv -f UTF-8 -t CP1252)");
    const std::string two = utf8ScriptNote({"main.as", "util.as", "x.as"}, 1252, false);
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix.
    EXPECT_EQ(two.rfind("main.as, util.as and x.as are UTF-8 text", 0), 0u) << two;
    EXPECT_NE(two.find("cannot write all of their characters: run under a locale whose code "
                       "page can"),
              std::string::npos)
        << two;
}

} // namespace
