/*
 * Takes a directory name apart into its numbers and hands out the first one, the process id, only
 * when the whole name fits the pattern.
 */
#include "kvodbg/out_dir_name.h"

#include "common/text.h"

namespace kvodbg {

bool outDirOwner(const std::string& name, unsigned long& processId) {
    const std::string prefix = "kvodbg-";
    if (kvotools::lowerAscii(name.substr(0, prefix.size())) != prefix) return false;
    // Two or three numbers, each of 1 to 10 digits, separated by single hyphens.
    unsigned long numbers[3] = {};
    int count = 0;
    size_t i = prefix.size();
    while (count < 3) {
        const size_t start = i;
        unsigned long long value = 0; // ten digits overflow 32 bits
        while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - start < 10)
            value = value * 10 + static_cast<unsigned>(name[i++] - '0');
        // An eleventh digit is left unread and then fails the hyphen test below; 4294967296 has
        // only ten digits but is over 32 bits.
        if (i == start || value > 0xffffffffULL) return false;
        numbers[count++] = static_cast<unsigned long>(value);
        if (i == name.size()) break;
        if (name[i] != '-') return false;
        ++i;
    }
    if (i != name.size() || count < 2) return false;
    processId = numbers[0];
    return true;
}

} // namespace kvodbg
