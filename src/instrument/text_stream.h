// Text-mode reading and writing of script files, done by the library itself so that the
// same bytes come out on every platform and C runtime. Files are opened in binary mode;
// these classes do the translation.
//
// Reading: a CR LF pair arrives as one LF, a CR not followed by LF stays, a byte 0x1A ends
// the text. Each read is one piece: the bytes up to and including the next LF, at most
// limit - 1 of them. A NUL inside a piece ends the piece: only the bytes before it count.
// Writing: every LF is stored as CR LF.
#pragma once

#include <stddef.h>
#include <stdio.h>

namespace kvo {

enum class ReadStatus { Piece, End, Error };

class TextReader {
  public:
    explicit TextReader(FILE* file) : file_(file) {}

    // Reads the next piece into buffer (room for limit bytes, limit >= 2) and terminates
    // it at its first NUL; length receives the bytes before that NUL. End when nothing is
    // left to read; Error when the file could not be read, whatever was read before.
    ReadStatus readPiece(char* buffer, size_t limit, size_t& length);

  private:
    enum : int { kEnd = -1, kError = -2 };
    int nextByte();
    int rawByte();

    FILE* file_;
    // Read in blocks: a C runtime call per byte costs more than all the rewriting.
    char block_[4096];
    size_t blockPos_ = 0;
    size_t blockFill_ = 0;
    int pushedBack_ = kEnd - 1; // a byte read ahead after a CR; below kEnd when none
    bool ended_ = false;        // end of file or 0x1A seen: nothing more is read
    bool failed_ = false;
};

class TextWriter {
  public:
    explicit TextWriter(FILE* file) : file_(file) {}

    // Writes length bytes with each LF stored as CR LF. A failure is remembered.
    void write(const char* data, size_t length);
    void write(const char* text);
    bool failed() const { return failed_; }
    // Closes the file; false when any write or the close (the final flush) failed.
    bool close();

  private:
    void put(const char* data, size_t length);
    void flush();

    FILE* file_;
    bool failed_ = false;
    // Written in blocks, for the same reason as TextReader reads in blocks.
    char block_[4096];
    size_t blockFill_ = 0;
};

} // namespace kvo
