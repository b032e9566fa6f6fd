// ASCII case folding for 8-bit text in any code page: A..Z become a..z, every other byte
// (the bytes of multi-byte characters included) stays as it is.
#pragma once

#include <stddef.h>

namespace kvo {

inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the length bytes of text equal word (lower case) without regard to ASCII case.
inline bool equalsFolded(const char* text, size_t length, const char* word) {
    for (size_t i = 0; i < length; ++i)
        if (word[i] == '\0' || lowerAscii(text[i]) != word[i]) return false;
    return word[length] == '\0';
}

} // namespace kvo
