#include "instrument/include_scan.h"

#include <string.h>

#include "text/ascii.h"

namespace kvo {

namespace {
constexpr char kEndOfText = 0x1A;
constexpr size_t kPieceMax = kReadLimit - 1; // bytes of text a piece holds at most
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
    // Up to the first 0x1A the bytes of a line that is no include need no look at all.
    const void* sub = memchr(data, kEndOfText, size);
    const size_t plain = sub ? static_cast<size_t>(static_cast<const char*>(sub) - data) : size;
    size_t pos = 0;
    while (pos < size) {
        if (phase_ == Phase::Other && !pendingCr_ && pos < plain) {
            // Raw bytes are at least as many as the text they make, so an LF within the
            // room left in the piece ends it there.
            const size_t room = kPieceMax - length_;
            const size_t span = plain - pos < room ? plain - pos : room;
            if (const void* lf = memchr(data + pos, '\n', span)) {
                pos = static_cast<size_t>(static_cast<const char*>(lf) - data) + 1;
                endPiece();
                continue;
            }
            // No LF in the span: each CR in it stands alone and is one byte of text, but a
            // CR at its end may pair with an LF after it and is left to the careful way.
            const size_t n = data[pos + span - 1] == '\r' ? span - 1 : span;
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
