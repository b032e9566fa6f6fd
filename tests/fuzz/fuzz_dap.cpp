// Feeds the debug adapter's framing and dispatch with a client's bytes and a host's events,
// over the scripted backend of its unit test, and checks what must hold for any input: no
// crash or overflow (the sanitizers), no change of state the adapter's table does not list
// (it ends the adapter), exactly one response for each frame, by the frame's seq, every
// message numbered by seq one after the other, a failed response with an id of the error
// table, and an end told once, after which nothing stops. A session whose first frame is
// not an initialize request, or whose bytes the framing refuses (an HTTP request), ends
// with nothing answered and nothing launched; and the framing reads the same frames out of
// the bytes whatever pieces they came in.
//
// The input is a script of lines, each an operation:
//   >JSON       a message body, framed as a client frames it
//   #BYTES      bytes as they are, with \r \n \\ and \xHH written so
//   p F L       the host pauses at file F, line L (indexes from 0)
//   x F L       the host raises an exception there
//   e / l       the host ends / its process is lost
//   o TEXT      the host writes a line
//   w / c / u   its exit code is pending / known / cannot be known
//   t           the adapter looks at the session (as the transport does between reads)
//   q           the client's input ends
// As in the transport, nothing is read once the session is over.
//
// Each input is a session of its own. What it costs is the JSON: the adapter's own reading
// and writing of each message, which is what is fuzzed, and the checks' reading of both
// sides, which reads only the few members it checks, without building a document (under
// ASan every allocation records its stack).
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kvodbg/dap/adapter.h"
#include "kvodbg/dap/framing.h"
#include "support/scripted_backend.h"
#include "fuzz_check.h"

namespace {

using nlohmann::json;
using namespace kvodbg;

using kvofuzz::check;

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

// The members of a message that the checks read: those of the message itself, and the id
// of a failed response's body.error. A number or a boolean is kept as JSON, a string as
// text; a member that is neither (or absent) is null and not text.
struct Member {
    json value; // never a string: JSON strings are allocated
    std::string text;
    bool isText = false;
    bool is(const char* s) const { return isText && text == s; }
};

class Members {
  public:
    Member seq, type, command, event, requestSeq, success, message, errorId;
    bool object = false; // a JSON object; false too for text that is no JSON

    explicit Members(const std::string& text) {
        if (!json::sax_parse(text, this)) *this = Members();
    }

    // The SAX reader (json::sax_parse).
    bool null() { return value(json()); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(json::number_integer_t v) { return value(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value(v); }
    bool number_float(json::number_float_t v, const std::string&) { return value(v); }
    bool string(std::string& v) { return value(json(), &v); }
    bool binary(json::binary_t&) { return value(json()); }
    bool start_object(size_t) { return open(true); }
    bool start_array(size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& k) {
        if (depth_ <= kDepth) keys_[depth_ - 1] = k;
        return true;
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    Members() = default;
    static const int kDepth = 3; // body.error.id
    std::string keys_[kDepth];   // the key of each level, where it is an object
    bool objects_[kDepth] = {};
    int depth_ = 0;
    bool started_ = false;

    // A value begins (an object or array too: it replaces a member read before it).
    bool value(const json& v, const std::string* text = nullptr) {
        if (!started_) {
            started_ = true; // the message itself
            return true;
        }
        if (Member* m = member()) {
            m->value = v;
            m->isText = text != nullptr;
            m->text = text ? *text : std::string();
        }
        return true;
    }
    bool open(bool isObject) {
        if (!started_) object = isObject;
        value(json());
        if (depth_ < kDepth) {
            objects_[depth_] = isObject;
            keys_[depth_].clear();
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    // The member the value now read is, or null.
    Member* member() {
        if (!object || depth_ > kDepth) return nullptr;
        for (int i = 0; i < depth_; ++i)
            if (!objects_[i]) return nullptr;
        if (depth_ == 3 && keys_[0] == "body" && keys_[1] == "error" && keys_[2] == "id")
            return &errorId;
        if (depth_ != 1) return nullptr;
        const std::string& k = keys_[0];
        return k == "seq"           ? &seq
               : k == "type"        ? &type
               : k == "command"     ? &command
               : k == "event"       ? &event
               : k == "request_seq" ? &requestSeq
               : k == "success"     ? &success
               : k == "message"     ? &message
                                    : nullptr;
    }
};

const std::set<int>& errorIds() {
    static const std::set<int> ids = [] {
        std::set<int> all;
        size_t count = 0;
        const ErrorInfo* table = errorTable(count);
        for (size_t i = 0; i < count; ++i)
            all.insert(static_cast<int>(table[i].id));
        return all;
    }();
    return ids;
}

class Run {
  public:
    Run() : framer_(256), adapter_(backend_, [this](const std::string& body) { sent(body); }) {}

    bool over() const { return adapter_.finished(); }

    void line(const std::string& text) {
        if (text.empty()) return;
        const std::string rest = text.substr(1);
        int file = 0, lineNo = 0;
        sscanf(rest.c_str(), "%d %d", &file, &lineNo);
        switch (text[0]) {
        case '>':
            return feed(frameMessage(rest));
        case '#':
            return feed(unescape(rest));
        case 'p':
            return host(SessionEventKind::Stopped, file, lineNo);
        case 'x':
            return host(SessionEventKind::Exception, file, lineNo);
        case 'e':
            return host(SessionEventKind::Ended, 0, 0);
        case 'l':
            return host(SessionEventKind::HostLost, 0, 0);
        case 'o':
            backend_.output += rest + "\n";
            return;
        case 'w':
            backend_.exit = ExitStatus::Pending;
            return;
        case 'c':
            backend_.exit = ExitStatus::Known;
            return;
        case 'u':
            backend_.exit = ExitStatus::Unknown;
            return;
        case 't':
            return adapter_.tick();
        case 'q':
            if (!adapter_.finished()) adapter_.inputEnded();
            return;
        default:
            return;
        }
    }

    void finish() {
        check(responses_ == expected_.size(), "every frame is answered once");
        // The same bytes in one piece give the same frames, up to where the session ended.
        DapFramer whole(256);
        whole.feed(bytes_.data(), bytes_.size());
        std::string text;
        size_t i = 0;
        for (DapFramer::Item item;
             i < items_.size() && (item = whole.next(text)) != DapFramer::Item::None; ++i) {
            check(item == items_[i].first, "the framing reads the same items in any pieces");
            if (item == DapFramer::Item::Message)
                check(text == items_[i].second, "the framing reads the same bodies in any pieces");
        }
        check(i == items_.size(), "the framing reads as many items in one piece");
    }

  private:
    kvotest::ScriptedBackend backend_;
    DapFramer framer_;
    DapAdapter adapter_;
    std::vector<json> expected_; // the request_seq each frame's answer must carry, in order
    size_t responses_ = 0, messages_ = 0;
    long long seq_ = 0;
    bool terminated_ = false, exited_ = false;
    bool framesCame_ = false;
    std::string bytes_; // every byte fed, for the framing's check
    std::vector<std::pair<DapFramer::Item, std::string>> items_; // what the framing gave

    void host(SessionEventKind kind, int file, int line) {
        // Positions of the script's files and a little beyond, or none yet.
        if (file < -1 || file > 3 || line < -1 || line > 9) return;
        backend_.events.push_back(SessionEvent{kind, file, line});
        adapter_.tick();
    }

    void feed(const std::string& bytes) {
        bytes_ += bytes;
        framer_.feed(bytes.data(), bytes.size());
        std::string text;
        for (DapFramer::Item item;
             !adapter_.finished() && (item = framer_.next(text)) != DapFramer::Item::None;) {
            items_.emplace_back(item, item == DapFramer::Item::Message ? text : std::string());
            const size_t before = messages_;
            const bool first = !framesCame_;
            framesCame_ = true;
            if (item == DapFramer::Item::BadHeader) {
                check(framer_.refused(), "a refused stream is no longer read");
                adapter_.refuseInput(text);
                check(adapter_.finished() && messages_ == before,
                      "bytes that are not the protocol end the session unanswered");
                return;
            }
            json seq = 0;
            bool opens = false;
            if (item == DapFramer::Item::Message) {
                const Members m(text);
                if (m.seq.value.is_number_integer()) seq = m.seq.value;
                opens = m.object && m.type.is("request") && m.command.is("initialize");
            }
            expected_.push_back(seq);
            if (item == DapFramer::Item::TooLong)
                adapter_.handleBadFrame(text);
            else
                adapter_.handleMessage(text);
            if (first && !opens) {
                check(adapter_.finished() && messages_ == before && !backend_.prepared &&
                          !backend_.started,
                      "a session that does not begin with initialize ends unanswered, "
                      "nothing launched");
                expected_.pop_back();
            }
        }
    }

    void sent(const std::string& text) {
        ++messages_;
        const Members m(text);
        check(m.object, "every message is a JSON object");
        check(m.seq.value == ++seq_, "messages are numbered one after the other");
        if (m.type.is("response")) {
            check(responses_ < expected_.size(), "a response answers a frame");
            check(m.requestSeq.value == expected_[responses_],
                  "a response carries its frame's seq");
            ++responses_;
            if (m.success.value == false) {
                check(m.message.isText && !m.message.text.empty(), "a failed response says why");
                const json& id = m.errorId.value;
                check(id.is_number_integer() && errorIds().count(id.get<int>()) == 1,
                      "a failed response has an id of the error table");
            }
            return;
        }
        check(m.type.is("event") && m.event.isText, "a message is a response or an event");
        const std::string& name = m.event.text;
        if (name == "stopped") check(!terminated_, "nothing stops after the end");
        if (name == "exited") {
            check(!exited_ && !terminated_, "exited comes once, before terminated");
            exited_ = true;
        }
        if (name == "terminated") {
            check(!terminated_, "terminated comes once");
            terminated_ = true;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Run run;
    size_t start = 0;
    while (start < input.size() && !run.over()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        run.line(input.substr(start, end - start));
        start = end + 1;
    }
    run.finish();
    return 0;
}
