/*
 * Builds the names of session directories and reads the process id back out of them. Writing and
 * reading share validDirTag, so a tag that outDirName appends is one that outDirOwner accepts.
 */
#include "kvodbg/session/out_dir_name.h"

#include "common/text.h"

namespace kvodbg {
namespace {

// Plain ranges keep the result independent of the locale, unlike isalnum.
bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

bool validDirTag(const std::string& tag) {
    if (tag.empty() || tag.size() > 16 || (tag[0] >= '0' && tag[0] <= '9')) return false;
    for (char c : tag)
        if (!isAlnum(c)) return false;
    return true;
}

std::string outDirName(unsigned long processId, unsigned long tick, unsigned serial,
                       const std::string& tag) {
    std::string name = "kvodbg-" + std::to_string(processId) + "-" + std::to_string(tick) + "-" +
                       std::to_string(serial);
    if (validDirTag(tag)) name += "-" + tag;
    return name;
}

bool outDirOwner(const std::string& name, unsigned long& processId) {
    const std::string prefix = "kvodbg-";
    if (kvotools::lowerAscii(name.substr(0, prefix.size())) != prefix) return false;
    // Two or three numbers, each of 1 to 10 digits, separated by single hyphens; after
    // three, a hyphen and a tag may end the name.
    unsigned long numbers[3] = {};
    int count = 0;
    size_t i = prefix.size();
    for (;;) {
        const size_t start = i;
        unsigned long long value = 0; // ten digits overflow 32 bits
        while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - start < 10)
            value = value * 10 + static_cast<unsigned>(name[i++] - '0');
        // At most ten digits are read, so value cannot overflow before this range check; an
        // eleventh digit fails the hyphen test below.
        if (i == start || value > 0xffffffffULL) return false;
        numbers[count++] = static_cast<unsigned long>(value);
        if (i == name.size()) break;
        if (name[i] != '-') return false;
        ++i;
        // A hyphen follows the third number, so the whole rest must be a tag: "kvodbg-12-34-0-ab"
        // gives 12, while "kvodbg-12-34-0-" fails on an empty tag.
        if (count == 3) {
            if (!validDirTag(name.substr(i))) return false;
            break;
        }
    }
    // "kvodbg-12" gets here with one number, which is not enough.
    if (count < 2) return false;
    processId = numbers[0];
    return true;
}

} // namespace kvodbg
