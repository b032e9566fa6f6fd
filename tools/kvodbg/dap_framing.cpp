/*
 * Cuts a stream of bytes into messages framed by a Content-Length header, and frames outgoing
 * bodies the same way. next takes a complete header off the front of buffer_, keeps its length in
 * pendingBody_ and sets inBody_, then hands out the body once that many bytes are there. This
 * state lasts from call to call, so a message may arrive in pieces. A call returns one item at
 * most, so a buffer holding several messages takes several calls.
 */
#include "kvodbg/dap_framing.h"

#include "common/text.h"

namespace kvodbg {
namespace {

// The Content-Length of a header block (without its final empty line), or false.
bool contentLength(const std::string& header, size_t& length, std::string& error) {
    bool found = false;
    size_t start = 0;
    while (start <= header.size()) {
        size_t end = header.find("\r\n", start);
        if (end == std::string::npos) end = header.size();
        const std::string line = header.substr(start, end - start);
        // For the last line end is header.size(), so start passes the size and the loop ends.
        start = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            error = "a header line without a colon: '" + line.substr(0, 80) + "'";
            return false;
        }
        // Other headers are skipped, though they too need a colon. If Content-Length is repeated,
        // the last one counts.
        if (kvotools::lowerAscii(line.substr(0, colon)) != "content-length") continue;
        size_t i = colon + 1;
        while (i < line.size() && kvotools::isBlank(line[i]))
            ++i;
        size_t value = 0, digits = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
            value = value * 10 + static_cast<size_t>(line[i] - '0');
            // Tested at each digit, so a long run of digits is stopped before value can overflow.
            if (value > DapFramer::kMaxBody) break;
        }
        while (i < line.size() && kvotools::isBlank(line[i]))
            ++i;
        // "12" with blanks around it gives 12; "12x", a sign or no digits at all is refused.
        if (digits == 0 || i != line.size() || value > DapFramer::kMaxBody) {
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

DapFramer::Item DapFramer::next(std::string& text) {
    for (;;) {
        if (inBody_) {
            // A length of 0 passes at once and gives an empty message.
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
            // At most three bytes can begin a terminator: if the buffer ends in "\r\n\r", those
            // stay, and a "\n" coming next completes it.
            while (keep < 3 && keep < buffer_.size() &&
                   (buffer_[buffer_.size() - 1 - keep] == '\r' ||
                    buffer_[buffer_.size() - 1 - keep] == '\n'))
                ++keep;
            buffer_.erase(0, buffer_.size() - keep);
            text = "a header longer than " + std::to_string(kMaxHeader) + " bytes";
            return Item::BadHeader;
        }
        const std::string header = buffer_.substr(0, end);
        // Removed before it is parsed, so a bad header is reported once and not met again by the
        // next call.
        buffer_.erase(0, end + 4);
        size_t length = 0;
        if (header.empty()) continue; // a stray empty line between messages
        if (!contentLength(header, length, text)) return Item::BadHeader;
        pendingBody_ = length;
        inBody_ = true;
    }
}

std::string frameMessage(const std::string& body) {
    // The length counts bytes, not characters: a two-byte UTF-8 letter adds 2.
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace kvodbg
