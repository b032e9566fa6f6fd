// Feeds the debug adapter's framing and dispatch with a client's bytes and a host's events,
// over the scripted backend of its unit test, and checks what must hold for any input: no
// crash or overflow (the sanitizers), no change of state the adapter's table does not list
// (it ends the adapter), exactly one response for each frame, by the frame's seq, every
// message numbered by seq one after the other, a failed response with an id of the error
// table, and an end told once, after which nothing stops.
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
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kvodbg/dap/adapter.h"
#include "kvodbg/dap/framing.h"
#include "support/scripted_backend.h"

namespace {

using nlohmann::json;
using namespace kvodbg;

void check(bool ok, const char* what) {
    if (ok) return;
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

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

class Run {
  public:
    Run() : framer_(256), adapter_(backend_, [this](const std::string& body) { sent(body); }) {
        size_t count = 0;
        const ErrorInfo* table = errorTable(count);
        for (size_t i = 0; i < count; ++i)
            errorIds_.insert(static_cast<int>(table[i].id));
    }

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

    void finish() { check(responses_ == expected_.size(), "every frame is answered once"); }

  private:
    kvotest::ScriptedBackend backend_;
    DapFramer framer_;
    DapAdapter adapter_;
    std::set<int> errorIds_;
    std::vector<json> expected_; // the request_seq each frame's answer must carry, in order
    size_t responses_ = 0;
    long long seq_ = 0;
    bool terminated_ = false, exited_ = false;

    void host(SessionEventKind kind, int file, int line) {
        // Positions of the script's files and a little beyond, or none yet.
        if (file < -1 || file > 3 || line < -1 || line > 9) return;
        backend_.events.push_back(SessionEvent{kind, file, line});
        adapter_.tick();
    }

    void feed(const std::string& bytes) {
        framer_.feed(bytes.data(), bytes.size());
        std::string text;
        for (DapFramer::Item item; (item = framer_.next(text)) != DapFramer::Item::None;) {
            if (item == DapFramer::Item::BadHeader) {
                expected_.push_back(0);
                adapter_.handleBadFrame(text);
                continue;
            }
            const json body = json::parse(text, nullptr, false);
            json seq = 0;
            if (body.is_object() && body.contains("seq") && body["seq"].is_number_integer())
                seq = body["seq"];
            expected_.push_back(seq);
            adapter_.handleMessage(text);
        }
    }

    void sent(const std::string& text) {
        json m = json::parse(text, nullptr, false); // operator[] of a missing member: null
        check(m.is_object(), "every message is a JSON object");
        check(m["seq"] == ++seq_, "messages are numbered one after the other");
        if (m["type"] == "response") {
            check(responses_ < expected_.size(), "a response answers a frame");
            check(m["request_seq"] == expected_[responses_], "a response carries its frame's seq");
            ++responses_;
            if (m["success"] == false) {
                check(m["message"].is_string() && !m["message"].get<std::string>().empty(),
                      "a failed response says why");
                const json& id = m["body"]["error"]["id"];
                check(id.is_number_integer() && errorIds_.count(id.get<int>()) == 1,
                      "a failed response has an id of the error table");
            }
            return;
        }
        check(m["type"] == "event", "a message is a response or an event");
        const std::string name = m["event"];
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
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        run.line(input.substr(start, end - start));
        start = end + 1;
    }
    run.finish();
    return 0;
}
