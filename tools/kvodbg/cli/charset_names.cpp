/*
 * Turns a character set's name into a Windows code page number. The name is folded to lower case
 * without '-' and '_' and looked up in a table; only when the table lacks it is it read as a
 * prefix and a number. 0 means that neither way knew it.
 */
#include "kvodbg/cli/charset_names.h"

#include <stdlib.h>

#include "common/text.h"

namespace kvodbg {
namespace {

struct Known {
    const char* name; // folded: lower case, no '-' or '_'
    unsigned codePage;
};

// Names must be stored folded or they never match: ANSI_X3.4-1968 becomes ansix3.41968, dot kept.
// windows31j needs its row, since its j fails the digits test in numbered.
const Known kKnown[] = {
    {"utf8", 65001},     {"ansix3.41968", 20127}, {"ascii", 20127},
    {"usascii", 20127},  {"iso88591", 28591},     {"iso88592", 28592},
    {"iso88593", 28593}, {"iso88594", 28594},     {"iso88595", 28595},
    {"iso88596", 28596}, {"iso88597", 28597},     {"iso88598", 28598},
    {"iso88599", 28599}, {"iso885913", 28603},    {"iso885915", 28605},
    {"koi8r", 20866},    {"koi8u", 21866},        {"eucjp", 20932},
    {"shiftjis", 932},   {"sjis", 932},           {"windows31j", 932},
    {"gbk", 936},        {"gb2312", 936},         {"gb18030", 54936},
    {"big5", 950},       {"big5hkscs", 950},      {"euckr", 949},
    {"uhc", 949},        {"tis620", 874},
};

// "cp1252", "windows-1252", "ibm850": a code page by its number.
unsigned numbered(const std::string& folded) {
    for (const char* prefix : {"cp", "windows", "ibm"}) {
        const std::string p(prefix);
        // One to five digits must follow the prefix: windows1252 gives 1252, cp alone is passed
        // over.
        if (folded.compare(0, p.size(), p) != 0 || folded.size() == p.size() ||
            folded.size() > p.size() + 5)
            continue;
        const std::string digits = folded.substr(p.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
        return static_cast<unsigned>(strtoul(digits.c_str(), nullptr, 10));
    }
    return 0;
}

} // namespace

unsigned codePageOfCharset(const std::string& name) {
    std::string folded;
    for (char c : kvotools::lowerAscii(name))
        if (c != '-' && c != '_') folded += c;
    for (const Known& k : kKnown)
        if (folded == k.name) return k.codePage;
    return numbered(folded);
}

} // namespace kvodbg
