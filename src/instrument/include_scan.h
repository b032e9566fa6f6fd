// Finds the include lines of a source the way the rewriting's reader (text_stream.h) and
// classifyLine (line_kind.h) find them, without copying every piece: the survey before a
// run reads each source once more only to follow its includes, so it looks at a line's
// first bytes and jumps to its end. The pieces are exactly the reader's: CR LF is one LF,
// a lone CR stays, 0x1A ends the text, a piece ends after an LF or at 1999 bytes, and a
// NUL ends the text of its piece.
#pragma once

#include <stddef.h>

#include "instrument/encode_file.h"

namespace kvo {

class IncludeScanner {
  public:
    // Takes raw bytes of the file, continuing where the last call stopped, and returns how
    // many it consumed: all of them, or fewer when an include piece has just ended
    // (includeText()) or the text has ended at a 0x1A (ended()). The bytes not consumed
    // are handed in again by the next call.
    size_t scan(const char* data, size_t size);
    // The end of the file: a CR held back and the last piece end here.
    void finish();

    // The text of the include piece that has just ended, from the byte after "#include",
    // NUL-terminated at its first NUL; valid until the next scan or finish.
    bool includeReady() const { return includeReady_; }
    const char* includeText() const { return text_; }
    bool ended() const { return ended_; }

  private:
    enum class Phase { Blanks, Word, Text, Other };
    // One byte of the translated text; true when it ends the piece.
    bool take(char c);
    void endPiece();

    Phase phase_ = Phase::Blanks;
    size_t length_ = 0;     // bytes of the current piece so far
    size_t matched_ = 0;    // bytes of "#include" matched (Word)
    size_t textLength_ = 0; // bytes kept after "#include" (Text)
    bool pendingCr_ = false;
    bool includeReady_ = false;
    bool ended_ = false;
    char text_[kLineBufferSize];
};

} // namespace kvo
