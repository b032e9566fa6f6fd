#include "instrument/include_scan.h"

#include <stdint.h>
#include <string.h>

#include "text/ascii.h"

namespace kvo {

namespace {
constexpr char kEndOfText = 0x1A;
constexpr size_t kPieceMax = kReadLimit - 1; // bytes of text a piece holds at most

// The first LF or 0x1A in the n bytes at p, or n: four bytes at a time, since this runs
// over every byte of every source and the C runtime's memchr is a byte loop on some
// platforms. A word holds one of the two bytes when one of its XORs has a zero byte.
size_t findLineEnd(const char* p, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t word;
        memcpy(&word, p + i, 4);
        const uint32_t lf = word ^ 0x0A0A0A0Au;
        const uint32_t sub = word ^ 0x1A1A1A1Au;
        if (((lf - 0x01010101u) & ~lf & 0x80808080u) | ((sub - 0x01010101u) & ~sub & 0x80808080u))
            break;
    }
    for (; i < n; ++i)
        if (p[i] == '\n' || p[i] == kEndOfText) return i;
    return n;
}
} // namespace

bool IncludeScanner::take(char c) {
    ++length_;
    switch (phase_) {
    case Phase::Blanks:
        if (c == ' ' || c == '\t') break;
        phase_ = Phase::Word;
        matched_ = 0;
        [[fallthrough]];
    case Phase::Word:
        // A NUL ends the piece's text, so it never matches.
        if (c != '\0' && lowerAscii(c) == "#include"[matched_]) {
            if (++matched_ == 8) {
                phase_ = Phase::Text;
                textLength_ = 0;
            }
        } else {
            phase_ = Phase::Other;
        }
        break;
    case Phase::Text:
        text_[textLength_++] = c;
        break;
    case Phase::Other:
        break;
    }
    return c == '\n' || length_ == kPieceMax;
}

void IncludeScanner::endPiece() {
    if (phase_ == Phase::Text) {
        text_[textLength_] = '\0';
        includeReady_ = true;
    }
    phase_ = Phase::Blanks;
    length_ = 0;
}

size_t IncludeScanner::scan(const char* data, size_t size) {
    includeReady_ = false;
    if (ended_) return size;
    size_t pos = 0;
    while (pos < size) {
        if (!pendingCr_ && phase_ == Phase::Blanks) {
            // Blanks are one byte of text each; a piece whose text then starts with anything
            // but # (or the 0x1A that ends the text) is no include, and only its end matters.
            const size_t stop = size - pos < kPieceMax - length_ ? size : pos + kPieceMax - length_;
            const size_t start = pos;
            while (pos < stop && (data[pos] == ' ' || data[pos] == '\t'))
                ++pos;
            length_ += pos - start;
            if (length_ == kPieceMax) {
                endPiece();
                continue;
            }
            if (pos == size) break;
            if (data[pos] != '#' && data[pos] != kEndOfText) phase_ = Phase::Other;
        }
        if (!pendingCr_ && phase_ == Phase::Other) {
            // Raw bytes are at least as many as the text they make, so an LF within the
            // room left in the piece ends it there.
            const size_t room = kPieceMax - length_;
            const size_t span = size - pos < room ? size - pos : room;
            const size_t at = findLineEnd(data + pos, span);
            if (at < span && data[pos + at] == '\n') {
                pos += at + 1;
                endPiece();
                continue;
            }
            // No LF before the 0x1A or the span's end: each CR there stands alone and is one
            // byte of text, but a CR at the end may pair with an LF after it and is left to
            // the careful way, as is the 0x1A.
            const size_t n = at > 0 && data[pos + at - 1] == '\r' ? at - 1 : at;
            if (n > 0) {
                pos += n;
                length_ += n;
                if (length_ == kPieceMax) endPiece();
                continue;
            }
        }
        const char b = data[pos];
        if (pendingCr_) {
            pendingCr_ = false;
            if (b == '\n') {
                ++pos;
                if (take('\n')) endPiece();
                if (includeReady_) return pos;
                continue;
            }
            // The CR stands alone; the byte after it is looked at again below.
            if (take('\r')) {
                endPiece();
                if (includeReady_) return pos;
            }
        }
        if (b == kEndOfText) {
            if (length_ > 0) endPiece();
            ended_ = true;
            return pos + 1;
        }
        ++pos;
        if (b == '\r') {
            pendingCr_ = true;
            continue;
        }
        if (take(b)) {
            endPiece();
            if (includeReady_) return pos;
        }
    }
    return pos;
}

void IncludeScanner::finish() {
    includeReady_ = false;
    if (ended_) return;
    ended_ = true;
    if (pendingCr_) {
        pendingCr_ = false;
        if (take('\r')) endPiece();
        if (includeReady_) return; // the last piece is empty then
    }
    if (length_ > 0) endPiece();
}

} // namespace kvo
