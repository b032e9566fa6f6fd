#include "kvodbg/dap/framing.h"

#include "common/text.h"

namespace kvodbg {
namespace {

// The Content-Length of a header block (without its final empty line), or false. A length
// that does not fit in 64 bits is no length at all; one that fits is the caller's to judge.
bool contentLength(const std::string& header, uint64_t& length, std::string& error) {
    bool found = false;
    size_t start = 0;
    while (start <= header.size()) {
        size_t end = header.find("\r\n", start);
        if (end == std::string::npos) end = header.size();
        const std::string line = header.substr(start, end - start);
        start = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            error = "a header line without a colon: '" + line.substr(0, 80) + "'";
            return false;
        }
        if (kvotools::lowerAscii(line.substr(0, colon)) != "content-length") continue;
        size_t i = colon + 1;
        while (i < line.size() && kvotools::isBlank(line[i]))
            ++i;
        uint64_t value = 0;
        size_t digits = 0;
        bool overflow = false;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
            const unsigned digit = static_cast<unsigned>(line[i] - '0');
            overflow = overflow || value > (UINT64_MAX - digit) / 10;
            value = value * 10 + digit;
        }
        while (i < line.size() && kvotools::isBlank(line[i]))
            ++i;
        if (digits == 0 || i != line.size() || overflow) {
            error = "a bad Content-Length: '" + line.substr(0, 80) + "'";
            return false;
        }
        length = value;
        found = true;
    }
    if (!found) error = "a header without Content-Length";
    return found;
}

} // namespace

void DapFramer::feed(const char* data, size_t size) {
    // The bytes of a refused body are dropped as they come, never held.
    if (skip_ > 0 && buffer_.empty()) {
        const size_t drop = skip_ < size ? static_cast<size_t>(skip_) : size;
        skip_ -= drop;
        data += drop;
        size -= drop;
    }
    buffer_.append(data, size);
}

void DapFramer::skipBuffered() {
    const size_t drop = skip_ < buffer_.size() ? static_cast<size_t>(skip_) : buffer_.size();
    buffer_.erase(0, drop);
    skip_ -= drop;
}

DapFramer::Item DapFramer::next(std::string& text) {
    for (;;) {
        if (skip_ > 0) {
            skipBuffered();
            if (skip_ > 0) return Item::None;
        }
        if (inBody_) {
            if (buffer_.size() < pendingBody_) return Item::None;
            text = buffer_.substr(0, pendingBody_);
            buffer_.erase(0, pendingBody_);
            inBody_ = false;
            return Item::Message;
        }
        const size_t end = buffer_.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (buffer_.size() <= kMaxHeader) return Item::None;
            // No header ends within the limit: drop what came but a possible start of the
            // terminator, so a sender that recovers is understood again.
            size_t keep = 0;
            while (keep < 3 && keep < buffer_.size() &&
                   (buffer_[buffer_.size() - 1 - keep] == '\r' ||
                    buffer_[buffer_.size() - 1 - keep] == '\n'))
                ++keep;
            buffer_.erase(0, buffer_.size() - keep);
            text = "a header longer than " + std::to_string(kMaxHeader) + " bytes";
            return Item::BadHeader;
        }
        const std::string header = buffer_.substr(0, end);
        buffer_.erase(0, end + 4);
        uint64_t length = 0;
        if (header.empty()) continue; // a stray empty line between messages
        if (!contentLength(header, length, text)) return Item::BadHeader;
        if (length > maxBody_) {
            skip_ = length;
            skipBuffered();
            text = "a body of " + std::to_string(length) + " bytes is over the limit of " +
                   std::to_string(maxBody_) + " bytes; it is skipped";
            return Item::BadHeader;
        }
        pendingBody_ = static_cast<size_t>(length);
        inBody_ = true;
    }
}

std::string frameMessage(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace kvodbg
