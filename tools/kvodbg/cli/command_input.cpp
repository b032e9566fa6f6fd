/*
 * Cuts a stream of input bytes into lines, keeping an unended one in partial_ between calls until
 * its line break arrives or finish takes it at the end of input.
 */
#include "kvodbg/cli/command_input.h"

namespace kvodbg {

void CommandInput::feed(const char* bytes, size_t count, std::vector<std::string>& lines) {
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c != '\n') {
            // Bytes beyond kMaxLine are dropped up to the next line break, so an overlong line
            // arrives cut short, not split in two.
            if (partial_.size() < kMaxLine) partial_ += c;
            continue;
        }
        if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
        lines.push_back(partial_);
        partial_.clear();
    }
}

bool CommandInput::finish(std::string& line) {
    if (partial_.empty()) return false;
    if (partial_.back() == '\r') partial_.pop_back();
    line = partial_;
    partial_.clear();
    return true;
}

} // namespace kvodbg
