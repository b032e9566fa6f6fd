// The Debug Adapter Protocol's base framing: each message is a header block of
// "Name: value" lines ending in an empty line (CR LF each), of which Content-Length counts
// the bytes of the UTF-8 JSON body that follows. Bytes arrive in pieces of any size.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace kvodbg {

class DapFramer {
  public:
    enum class Item {
        None,     // nothing complete yet
        Message,  // text holds one message's body
        BadHeader // a header block that cannot be used: text says why; it is dropped
    };

    // A header block longer than this without its empty line is not a header.
    static const size_t kMaxHeader = 8192;
    // A body longer than this is refused (no client sends one).
    static const size_t kMaxBody = 64u << 20;

    explicit DapFramer(size_t maxBody = kMaxBody) : maxBody_(maxBody) {}

    void feed(const char* data, size_t size);

    // The next complete item; text is the body or, for BadHeader, what was wrong. A body
    // over the limit is refused as a BadHeader and its bytes are skipped as they come, so
    // the message after it is read as a message.
    Item next(std::string& text);

    // Bytes held back (for a test: a skipped body is never held).
    size_t buffered() const { return buffer_.size(); }

  private:
    size_t maxBody_;
    std::string buffer_;
    size_t pendingBody_ = 0; // the body length once a header has been read
    bool inBody_ = false;
    uint64_t skip_ = 0; // bytes of a refused body still to come

    void skipBuffered();
};

// A body framed for sending: "Content-Length: N\r\n\r\n" then the body.
std::string frameMessage(const std::string& body);

} // namespace kvodbg
