// The Debug Adapter Protocol's base framing: each message is a header block of
// "Name: value" lines ending in an empty line (CR LF each), of which Content-Length counts
// the bytes of the UTF-8 JSON body that follows. Bytes arrive in pieces of any size.
//
// The header block may hold only the base protocol's two fields, Content-Length (once) and
// Content-Type (at most once, application/vscode-jsonrpc in UTF-8), names in any letter
// case. Anything else is refused as soon as it shows, and the stream with it: an HTTP
// request line, any other field (Host, Origin: what a web page's request to the port
// carries), a field twice, a line ended by LF alone, a control or non-ASCII byte. A web
// page can make a browser send a body of its choosing, but never a header block of only
// these fields, so no request of a page reaches the adapter.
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
        TooLong,  // a body over the limit, refused: text says so; its bytes are skipped as
                  // they come, so the message after it is read as a message
        BadHeader // bytes that are not a header of the protocol: text says what came. The
                  // stream is refused: everything after is dropped and next() gives None
    };

    // A header block longer than this without its empty line is not a header.
    static constexpr size_t kMaxHeader = 8192;
    // A body longer than this is refused (no client sends one).
    static constexpr size_t kMaxBody = 64u << 20;

    explicit DapFramer(size_t maxBody = kMaxBody) : maxBody_(maxBody) {}

    void feed(const char* data, size_t size);

    // The next complete item; text is the body or, for TooLong and BadHeader, what was wrong.
    Item next(std::string& text);

    // Bytes held back (for a test: a skipped body is never held).
    size_t buffered() const { return buffer_.size(); }
    // Whether a BadHeader has been given: the stream is not read any more.
    bool refused() const { return refused_; }

  private:
    size_t maxBody_;
    std::string buffer_;
    size_t pendingBody_ = 0; // the body length once a header has been read
    bool inBody_ = false;
    uint64_t skip_ = 0; // bytes of a refused body still to come
    bool refused_ = false;
    // The header block being read: its bytes so far, the line that has not ended, and the
    // fields that came.
    size_t headerBytes_ = 0;
    std::string line_;
    bool lineHasCr_ = false, lineHasColon_ = false;
    bool haveLength_ = false, haveType_ = false;
    uint64_t length_ = 0;

    void skipBuffered();
    // Reads header bytes from the buffer's start; true once the block has ended (its
    // Content-Length in length_), false when more bytes are needed or on a refusal (text).
    bool readHeader(std::string& text);
    bool headerLine(std::string& text);
    bool refuse(std::string& text, const std::string& why);
};

// A body framed for sending: "Content-Length: N\r\n\r\n" then the body.
std::string frameMessage(const std::string& body);
// The same into out, whose room is kept from message to message: under Wine a block of half a
// megabyte or more is the system's fresh memory each time, faulted in page by page.
void frameMessageInto(const std::string& body, std::string& out);

} // namespace kvodbg
