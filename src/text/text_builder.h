// Bounded composition of a NUL-terminated text in a fixed buffer: pieces of text and
// decimal numbers are appended until one would not fit, after which the builder only
// reports failure. Nothing is ever cut silently and nothing is written past the buffer.
// (The C library's formatting is avoided: what it does with the heap is its own affair.)
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace kvo {

class TextBuilder {
  public:
    TextBuilder(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
        if (capacity_ > 0) buffer_[0] = '\0';
    }

    TextBuilder& text(const char* bytes, size_t length) {
        if (!ok_ || length >= capacity_ - used_) {
            fail();
            return *this;
        }
        memcpy(buffer_ + used_, bytes, length);
        used_ += length;
        buffer_[used_] = '\0';
        return *this;
    }
    TextBuilder& text(const char* s) { return text(s, strlen(s)); }

    // A signed decimal with at least minDigits digits, leading zeros filling the rest.
    TextBuilder& number(int32_t value, int minDigits = 1) {
        char digits[16];
        int n = 0;
        uint32_t magnitude =
            value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (n < minDigits && n < static_cast<int>(sizeof digits))
            digits[n++] = '0';
        char out[17];
        int k = 0;
        if (value < 0) out[k++] = '-';
        while (n > 0)
            out[k++] = digits[--n];
        return text(out, static_cast<size_t>(k));
    }

    // True when everything appended so far fitted, terminator included.
    bool ok() const { return ok_; }
    size_t length() const { return used_; }

  private:
    void fail() {
        ok_ = false;
        if (capacity_ > 0) buffer_[0] = '\0';
        used_ = 0;
    }

    char* buffer_;
    size_t capacity_;
    size_t used_ = 0;
    bool ok_ = capacity_ > 0;
};

} // namespace kvo
