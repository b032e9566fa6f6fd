/*
 * Tests whether text is strict UTF-8 with something beyond ASCII in it, and words the note for
 * scripts that are. The functions do not call each other; the caller supplies the names and
 * whether the code page can hold the characters.
 */
#include "kvodbg/session/script_charset.h"

namespace kvodbg {

// Pure ASCII and empty text give false, since beyond is set only after a complete longer sequence.
// One malformed byte anywhere refuses the whole text.
bool isUtf8BeyondAscii(const std::string& text) {
    bool beyond = false;
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The length of the sequence and the range its second byte must lie in.
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        // 0xC0 and 0xC1 could only begin overlong forms, so they end in the refusal below, as does
        // a stray continuation byte.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;  // no overlong form
            if (b == 0xED) high = 0x9F; // no surrogate
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F; // nothing past U+10FFFF
        } else {
            return false;
        }
        // Refuses a character cut off by the end of the text, and keeps the loop below from
        // reading past it.
        if (n - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            // E3 81 82 passes; ED A0 80 fails at its second byte, as A0 is above the limit 9F.
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
        }
        beyond = true;
        i += length;
    }
    return beyond;
}

std::string utf8ScriptNote(const std::vector<std::string>& names, unsigned codePage, bool fits) {
    std::string list;
    // Three names a, b, c are joined as "a, b and c".
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    const bool one = names.size() == 1;
    const std::string cp = std::to_string(codePage);
    std::string note = list + (one ? " is" : " are") +
                       " UTF-8 text, but the host reads scripts (and the names they include) "
                       "in the system's code page " +
                       cp + ", where characters beyond ASCII are others";
    if (fits)
        return note + ": convert " + (one ? "it" : "them") + " to that code page (iconv -f " +
               "UTF-8 -t CP" + cp + ")";
    return note + ", and which cannot write all of " + (one ? "its" : "their") +
           " characters: run under a locale whose code page can (under Wine, LC_ALL=ja_JP.UTF-8 "
           "gives 932 for Japanese) and convert " +
           (one ? "it" : "them") + " to that code page (iconv -f UTF-8 -t CP932)";
}

} // namespace kvodbg
