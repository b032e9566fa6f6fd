// The debugger's command input, cut into lines. Commands are read in binary: a text-mode
// read would end the input at a byte 0x1A (Ctrl-Z) and lose everything after it, and a
// line-at-a-time read cannot tell a NUL byte from the end of its buffer. Every byte but the
// line end is the line's own, so a stray byte makes an unknown command, not a lost one.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace kvodbg {

class CommandInput {
  public:
    // A command line longer than this keeps only its first bytes; no command is that long.
    static constexpr size_t kMaxLine = 4096;

    // Adds bytes as they were read; each line they complete is appended to lines: LF ends a
    // line, and a CR before the LF is dropped.
    void feed(const char* bytes, size_t count, std::vector<std::string>& lines);
    // At the end of the input: the last line if it had no line end; false when there is
    // none.
    bool finish(std::string& line);

  private:
    std::string partial_;
};

} // namespace kvodbg
