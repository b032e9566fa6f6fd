/*
 * Translates between raw file bytes and text with bare LF line ends, each direction through a
 * block of its own. On the reading side readPiece copies plain runs straight out of the block and
 * leaves the special bytes to nextByte, which draws on rawByte, where the block is refilled. On
 * the writing side write expands each LF to CR LF and put gathers the bytes for flush. A write
 * failure is remembered and reported by close, so the output is complete only if close returns
 * true.
 */
#include "instrument/text_stream.h"

#include <string.h>

namespace kvo {

namespace {
constexpr int kEndOfText = 0x1A;
}

int TextReader::rawByte() {
    if (blockPos_ == blockFill_) {
        blockPos_ = 0;
        blockFill_ = fread(block_, 1, sizeof block_, file_);
        if (blockFill_ == 0) {
            ended_ = true;
            if (ferror(file_)) failed_ = true;
            return failed_ ? kError : kEnd;
        }
    }
    // The cast keeps bytes from 0x80 up from turning negative, which nextByte would take for an
    // end or an error.
    return static_cast<unsigned char>(block_[blockPos_++]);
}

int TextReader::nextByte() {
    int c;
    if (pushedBack_ >= 0) {
        c = pushedBack_;
        pushedBack_ = kEnd - 1;
    } else {
        if (failed_) return kError;
        if (ended_) return kEnd;
        c = rawByte();
        if (c < 0) return c;
    }
    // A held-back byte passes through here too, so CR 0x1A gives a CR and then the end. Setting
    // ended_ keeps the rest of the block from being read.
    if (c == kEndOfText) {
        ended_ = true;
        return kEnd;
    }
    if (c != '\r') return c;
    // A CR is an LF when an LF follows; otherwise the byte after it is kept for later.
    if (ended_) return c;
    // This may refill the block, so a CR in its last byte still pairs with an LF that opens the
    // next one.
    const int next = rawByte();
    if (next == '\n') return '\n';
    if (next == kError) return kError;
    if (next >= 0) pushedBack_ = next;
    return c;
}

ReadStatus TextReader::readPiece(char* buffer, size_t limit, size_t& length) {
    size_t n = 0;
    while (n + 1 < limit) {
        // Fast path: a run of ordinary bytes is copied straight from the block, up to and
        // including an LF. CR, 0x1A, a pushed-back byte and refills take the careful way.
        if (pushedBack_ < 0 && blockPos_ < blockFill_ && !ended_) {
            const char* p = block_ + blockPos_;
            const size_t avail = blockFill_ - blockPos_;
            const size_t room = limit - 1 - n;
            // Each search narrows the run further. With "ab", CR, LF the LF cuts it to 4 bytes and
            // the CR to 2; the next round finds a run of 0 and nextByte turns the pair into one
            // LF.
            size_t run = avail < room ? avail : room;
            if (const void* lf = memchr(p, '\n', run))
                run = static_cast<size_t>(static_cast<const char*>(lf) - p) + 1;
            if (const void* cr = memchr(p, '\r', run))
                run = static_cast<size_t>(static_cast<const char*>(cr) - p);
            if (const void* sub = memchr(p, kEndOfText, run))
                run = static_cast<size_t>(static_cast<const char*>(sub) - p);
            if (run > 0) {
                memcpy(buffer + n, p, run);
                n += run;
                blockPos_ += run;
                if (buffer[n - 1] == '\n') break;
                continue;
            }
        }
        const int c = nextByte();
        if (c == kError) {
            buffer[0] = '\0';
            length = 0;
            return ReadStatus::Error;
        }
        if (c == kEnd) break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    // An empty line still holds its LF, so no bytes at all means the end. A piece that starts with
    // a NUL is returned as Piece with length 0, so callers must go by the status.
    if (n == 0) {
        length = 0;
        return ReadStatus::End;
    }
    length = strlen(buffer); // a NUL inside the piece ends it
    return ReadStatus::Piece;
}

void TextWriter::flush() {
    if (blockFill_ > 0 && !failed_ && fwrite(block_, 1, blockFill_, file_) != blockFill_)
        failed_ = true;
    // Emptied even after a failure, so that put finds room whenever it goes on to copy.
    blockFill_ = 0;
}

void TextWriter::put(const char* data, size_t length) {
    while (length > 0 && !failed_) {
        if (blockFill_ == sizeof block_) flush();
        const size_t room = sizeof block_ - blockFill_;
        const size_t n = length < room ? length : room;
        memcpy(block_ + blockFill_, data, n);
        blockFill_ += n;
        data += n;
        length -= n;
    }
}

void TextWriter::write(const char* data, size_t length) {
    while (length > 0 && !failed_) {
        const char* lf = static_cast<const char*>(memchr(data, '\n', length));
        const size_t run = lf ? static_cast<size_t>(lf - data) : length;
        put(data, run);
        if (lf == nullptr) break;
        put("\r\n", 2);
        data += run + 1;
        length -= run + 1;
    }
}

void TextWriter::write(const char* text) {
    write(text, strlen(text));
}

bool TextWriter::close() {
    flush();
    // The file is closed even after a failed write, and the result counts because stdio may write
    // its last buffered bytes only here.
    if (fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

} // namespace kvo
