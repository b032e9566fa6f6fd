#include "kvodbg/dap/json_text.h"

namespace kvodbg {
namespace {

// At text[i], a byte from 0x80: the length of the sound UTF-8 sequence there (no overlong
// form, no surrogate, nothing past U+10FFFF), or, with bad set, of the bytes one U+FFFD
// stands for: the longest start of a sequence that could still have been sound, at least one
// byte. nlohmann::json's dump replaces them the same way, so that a name reads the same in
// the Globals list and in every other message.
size_t sequenceAt(const std::string& text, size_t i, bool& bad) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t n = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;  // not overlong
        if (c == 0xED) high = 0x9F; // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;  // not overlong
        if (c == 0xF4) high = 0x8F; // nothing past U+10FFFF
    } else {
        bad = true;
        return 1;
    }
    for (size_t k = 1; k < n; ++k) {
        const bool fits = i + k < text.size() && byte(i + k) >= low && byte(i + k) <= high;
        if (!fits) {
            bad = true;
            return k;
        }
        low = 0x80;
        high = 0xBF;
    }
    bad = false;
    return n;
}

} // namespace

void appendJsonString(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Most names and values need no escape and are ASCII: appended whole.
    bool plain = true;
    for (unsigned char c : text)
        plain = plain && c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    if (plain) {
        out += text;
        out += '"';
        return;
    }
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            bool bad = false;
            const size_t n = sequenceAt(text, i, bad);
            if (bad)
                out += "\xEF\xBF\xBD"; // U+FFFD
            else
                out.append(text, i, n);
            i += n;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
}

} // namespace kvodbg
