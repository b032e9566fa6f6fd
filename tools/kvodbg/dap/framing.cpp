#include "kvodbg/dap/framing.h"

#include <stdio.h>

#include "common/text.h"

namespace kvodbg {
namespace {

const std::string kLengthName = "content-length";
const std::string kTypeName = "content-type";

// Whether the start of a line and the byte after it, before any colon, can still be the
// name (in lower case) in any letter case. Checked at each byte, so without a copy.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool begins(const std::string& name, const std::string& start, char next) {
    if (start.size() >= name.size()) return false;
    for (size_t i = 0; i < start.size(); ++i)
        if (lower(start[i]) != name[i]) return false;
    return lower(next) == name[start.size()];
}

bool beginsFieldName(const std::string& start, char next) {
    return begins(kLengthName, start, next) || begins(kTypeName, start, next);
}

std::string trimmed(const std::string& text) {
    size_t from = 0, to = text.size();
    while (from < to && kvotools::isBlank(text[from]))
        ++from;
    while (to > from && kvotools::isBlank(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

bool isFieldName(const std::string& name) {
    const std::string lower = kvotools::lowerAscii(name);
    return lower == kLengthName || lower == kTypeName;
}

// The protocol's one media type, in UTF-8 (the only charset it has) if a charset is named.
bool knownContentType(const std::string& value) {
    const std::string lower = kvotools::lowerAscii(value);
    size_t start = 0;
    for (bool first = true;; first = false) {
        const size_t end = lower.find(';', start);
        const std::string part =
            trimmed(lower.substr(start, end == std::string::npos ? end : end - start));
        if (first ? part != "application/vscode-jsonrpc"
                  : part != "charset=utf-8" && part != "charset=utf8")
            return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Bytes as a diagnostic shows them: printable ASCII as it is, the rest as \xHH, cut.
std::string shown(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size() && out.size() < 80; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return "'" + out + "'";
}

} // namespace

void DapFramer::feed(const char* data, size_t size) {
    if (refused_) return;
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

bool DapFramer::refuse(std::string& text, const std::string& why) {
    text = why;
    refused_ = true;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return false;
}

// One whole line of the header block (without its CR LF): a field, or the empty line that
// ends the block. True when the block has ended; false to read on, or on a refusal.
bool DapFramer::headerLine(std::string& text) {
    std::string line;
    line.swap(line_);
    lineHasColon_ = false;
    if (line.empty()) {
        // An empty line before any field is a stray one between messages.
        if (!haveLength_ && !haveType_) {
            headerBytes_ = 0;
            return false;
        }
        if (!haveLength_) return refuse(text, "a header without Content-Length");
        return true;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return refuse(text, "a header line without a colon: " + shown(line));
    const std::string name = kvotools::lowerAscii(line.substr(0, colon));
    const std::string value = trimmed(line.substr(colon + 1));
    if (name == kTypeName) {
        if (haveType_) return refuse(text, "Content-Type twice in one header");
        if (!knownContentType(value))
            return refuse(text, "a Content-Type other than application/vscode-jsonrpc in "
                                "UTF-8: " +
                                    shown(line));
        haveType_ = true;
        return false;
    }
    if (name != kLengthName) // readHeader lets no other name through
        return refuse(text, "a header line of no field of the protocol: " + shown(line));
    if (haveLength_) return refuse(text, "Content-Length twice in one header");
    uint64_t length = 0;
    bool overflow = false;
    for (char c : value) {
        if (c < '0' || c > '9') return refuse(text, "a bad Content-Length: " + shown(line));
        const unsigned digit = static_cast<unsigned>(c - '0');
        overflow = overflow || length > (UINT64_MAX - digit) / 10;
        length = length * 10 + digit;
    }
    if (value.empty() || overflow) return refuse(text, "a bad Content-Length: " + shown(line));
    length_ = length;
    haveLength_ = true;
    return false;
}

bool DapFramer::readHeader(std::string& text) {
    size_t used = 0;
    bool ended = false;
    while (used < buffer_.size() && !ended) {
        const unsigned char c = static_cast<unsigned char>(buffer_[used++]);
        // What is refused is shown with the rest of its line, as far as it has come.
        auto lineSoFar = [&]() {
            const size_t end = buffer_.find_first_of("\r\n", used);
            return line_ + buffer_.substr(used - 1, end == std::string::npos ? 80 : end - used + 1);
        };
        if (++headerBytes_ > kMaxHeader)
            return refuse(text, "a header longer than " + std::to_string(kMaxHeader) + " bytes");
        if (lineHasCr_) {
            if (c != '\n') return refuse(text, "a CR without its LF in a header");
            lineHasCr_ = false;
            ended = headerLine(text);
            if (refused_) return false;
        } else if (c == '\r') {
            lineHasCr_ = true;
        } else if (c == '\n') {
            return refuse(text, "a header line ended by LF alone: " + shown(line_));
        } else if ((c < 0x20 && c != '\t') || c >= 0x7f) {
            return refuse(text, "a header line with a byte no field has: " + shown(lineSoFar()));
        } else if (!lineHasColon_ && (c == ':' ? !isFieldName(line_)
                                               : !beginsFieldName(line_, static_cast<char>(c)))) {
            // Refused at its first byte that no field of the protocol has: an HTTP request
            // line, a Host or an Origin field.
            return refuse(text, "a header line of no field of the protocol (Content-Length, "
                                "Content-Type): " +
                                    shown(lineSoFar()));
        } else {
            lineHasColon_ = lineHasColon_ || c == ':';
            line_ += static_cast<char>(c);
        }
    }
    buffer_.erase(0, used);
    return ended;
}

DapFramer::Item DapFramer::next(std::string& text) {
    for (;;) {
        if (refused_) return Item::None;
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
        if (buffer_.empty()) return Item::None;
        if (!readHeader(text)) return refused_ ? Item::BadHeader : Item::None;
        const uint64_t length = length_;
        headerBytes_ = 0;
        haveLength_ = haveType_ = false;
        if (length > maxBody_) {
            skip_ = length;
            skipBuffered();
            text = "a body of " + std::to_string(length) + " bytes is over the limit of " +
                   std::to_string(maxBody_) + " bytes; it is skipped";
            return Item::TooLong;
        }
        pendingBody_ = static_cast<size_t>(length);
        inBody_ = true;
    }
}

std::string frameMessage(const std::string& body) {
    std::string out;
    frameMessageInto(body, out);
    return out;
}

void frameMessageInto(const std::string& body, std::string& out) {
    const std::string length = std::to_string(body.size());
    out.clear();
    out.reserve(16 + length.size() + 4 + body.size());
    out += "Content-Length: ";
    out += length;
    out += "\r\n\r\n";
    out += body;
}

} // namespace kvodbg
