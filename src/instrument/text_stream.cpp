#include "instrument/text_stream.h"

#include <string.h>

namespace kvo {

namespace {
constexpr int kEndOfText = 0x1A;
}

int TextReader::rawByte() {
    const int c = getc(file_);
    if (c != EOF) return c;
    ended_ = true;
    if (ferror(file_)) failed_ = true;
    return failed_ ? kError : kEnd;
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
    if (c == kEndOfText) {
        ended_ = true;
        return kEnd;
    }
    if (c != '\r') return c;
    // A CR is an LF when an LF follows; otherwise the byte after it is kept for later.
    if (ended_) return c;
    const int next = rawByte();
    if (next == '\n') return '\n';
    if (next == kError) return kError;
    if (next >= 0) pushedBack_ = next;
    return c;
}

ReadStatus TextReader::readPiece(char* buffer, size_t limit, size_t& length) {
    size_t n = 0;
    while (n + 1 < limit) {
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
    if (n == 0) {
        length = 0;
        return ReadStatus::End;
    }
    length = strlen(buffer); // a NUL inside the piece ends it
    return ReadStatus::Piece;
}

void TextWriter::write(const char* data, size_t length) {
    while (length > 0 && !failed_) {
        const char* lf = static_cast<const char*>(memchr(data, '\n', length));
        const size_t run = lf ? static_cast<size_t>(lf - data) : length;
        if (run > 0 && fwrite(data, 1, run, file_) != run) failed_ = true;
        if (lf == nullptr) break;
        if (!failed_ && fwrite("\r\n", 1, 2, file_) != 2) failed_ = true;
        data += run + 1;
        length -= run + 1;
    }
}

void TextWriter::write(const char* text) {
    write(text, strlen(text));
}

bool TextWriter::close() {
    if (fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

} // namespace kvo
