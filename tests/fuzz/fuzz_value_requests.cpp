// Feeds arbitrary bytes to the host's side of inspection, as a WM_COPYDATA would bring them:
// the request reader, then kvorun's answer from the state of a real run paused at a line
// (so evaluate, assign, elements and check get arbitrary expressions, targets and pages;
// the script holds ints, reals, texts and arrays), the answer written into a buffer of the
// size the request asks for, in the request's version, and read back by the front-end.
// Checks what must hold for any input: no crash, overflow or unbounded recursion (the
// sanitizers), a request that is answerable only with a sound name and size, a sound request
// of a version the host speaks with its kind's fields, an answer of its request's version
// that never passes its buffer and reads back as a prefix of what was answered, cut exactly
// when it did not fit, with the records of its kind. The same bytes are also read as an
// answer buffer.
//
// Input: 4 bytes of dwData (little-endian), then the request's bytes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>

#include "common/value_request_format.h"
#include "kvodbg/values/value_answer.h"
#include "kvorun/value_answers.h"
#include "kvorun/script_program.h"
#include "kvorun/script_runner.h"
#include "fuzz_check.h"

namespace {

using namespace kvorun;
using kvotools::Fields;

using kvofuzz::check;

class OneFile : public FileSource {
  public:
    bool read(const std::string&, std::string& content) override {
        content = "a = 7 : b = -3 : c = a / b\n"
                  "dim arr, 4, 3 : arr(2, 1) = 5 : sdim t, 8, 3 : t(1) = \"x\" : d = 0.5\n"
                  "ddim r, 2 : s = \"text\"\n"
                  "repeat 2\n"
                  "_d 0,4 gosub *sub\n"
                  "loop\n"
                  "end\n"
                  "*sub\n"
                  "_d 0,8 c = a + b\n" // no division: an assignment may set any variable
                  "return\n";
        return true;
    }
};

// Answers the request at the script's second pause, inside a gosub inside a repeat.
struct AnsweringHost : ScriptHost {
    const kvotools::InspectRequest* request = nullptr;
    kvotools::InspectReply reply;
    bool answered = false;
    void print(const std::string&) override {}
    void wait(int32_t) override {}
    void debugLine(int32_t, int32_t line, ScriptState& state) override {
        if (line == 8 && !answered) {
            StopReason reason;
            reason.kind = StopReason::Kind::Watch;
            reason.ids = {3};
            reason.changes = {{"a", "1", "2"}};
            reply = answerInspection(*request, &state, reason);
            answered = true;
        }
    }
};

void checkReadsBack(const kvotools::InspectRequest& request, const kvotools::InspectReply& reply) {
    const size_t room = request.answerSize < 8192 ? request.answerSize : 8192;
    std::unique_ptr<char[]> buffer(new char[room]); // exact: ASan sees a write past it
    const uint32_t version = kvotools::answerVersion(request, reply.status);
    check(kvotools::isSpokenVersion(version), "an answer is of a version the host speaks");
    const size_t written =
        kvotools::writeAnswer(buffer.get(), room, request.id, reply.status, reply.fields, version);
    check(written >= sizeof(KvoInspectAnswer) && written <= room, "the answer fits its buffer");
    kvotools::InspectAnswer answer;
    std::string why;
    check(kvotools::readAnswer(buffer.get(), room, request.id, answer, why, request.version),
          "a written answer reads back in the version asked");
    check(answer.status == reply.status, "the status comes back");
    const size_t whole = kvotools::encodeFields(reply.fields).size();
    check(answer.cut == (whole > room - sizeof(KvoInspectAnswer)), "cut exactly when too long");
    check(answer.needed == whole, "needed is the whole answer's size");
    check(answer.fields.size() <= reply.fields.size(), "no more fields than answered");
    for (size_t i = 0; i < answer.fields.size(); ++i) {
        const std::string& f = answer.fields[i];
        check(reply.fields[i].compare(0, f.size(), f) == 0, "each field is its answer's start");
        check(f.size() == reply.fields[i].size() || i + 1 == answer.fields.size(),
              "only the last field is short");
    }
    if (request.version < 2) {
        // The front-end's typed reading never fails on a sound answer of this kind.
        const kvodbg::InspectOutcome outcome =
            request.kind == KVO_INSPECT_VARIABLES ? kvodbg::readVariables(answer, 1).outcome
            : request.kind == KVO_INSPECT_LOOPS   ? kvodbg::readLoops(answer).outcome
            : request.kind == KVO_INSPECT_GOSUB_STACK
                ? kvodbg::readGosubStack(answer).outcome
                : kvodbg::readValue(answer, request.kind, 1).outcome;
        check(outcome != kvodbg::InspectOutcome::BadAnswer, "kvorun's answers read");
        return;
    }
    // Version 2: a whole OK answer has its kind's records.
    if (answer.status != KVO_INSPECT_OK || answer.cut) return;
    const size_t n = answer.fields.size();
    switch (request.kind) {
    case KVO_INSPECT_VARIABLES:
        check(n % 4 == 0, "variables: name, type, dims, value");
        for (size_t i = 0; i < n; i += 4)
            check(answer.fields[i + 2].empty() || answer.fields[i + 3].empty(),
                  "an array (it has dims) has no value");
        break;
    case KVO_INSPECT_EVALUATE:
    case KVO_INSPECT_ASSIGN:
        check(n == 3, "a value: type, dims, value");
        break;
    case KVO_INSPECT_ELEMENTS:
        check(n % 3 == 0, "elements: index, type, value");
        break;
    case KVO_INSPECT_STOP_REASON:
        check(answer.fields == (Fields{"watch", "3", "a", "1", "2"}), "the reason as kept");
        break;
    case KVO_INSPECT_CHECK:
        check(n == 0, "a check answers no field");
        break;
    default:
        break;
    }
    // And the front-end reads each of them.
    const kvodbg::InspectOutcome outcome =
        request.kind == KVO_INSPECT_VARIABLES     ? kvodbg::readVariables(answer).outcome
        : request.kind == KVO_INSPECT_LOOPS       ? kvodbg::readLoops(answer).outcome
        : request.kind == KVO_INSPECT_GOSUB_STACK ? kvodbg::readGosubStack(answer).outcome
        : request.kind == KVO_INSPECT_ELEMENTS    ? kvodbg::readElements(answer).outcome
        : request.kind == KVO_INSPECT_STOP_REASON ? kvodbg::readStopReason(answer).outcome
        : request.kind == KVO_INSPECT_CHECK       ? kvodbg::readCheck(answer).outcome
                                                  : kvodbg::readValue(answer, request.kind).outcome;
    check(outcome == kvodbg::InspectOutcome::Ok, "kvorun's answers of version 2 read");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t tag = KVO_INSPECT_MAGIC;
    if (size >= 4) {
        tag = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
              uint32_t(data[3]) << 24;
        data += 4;
        size -= 4;
    }
    // An exact copy on the heap, so that a read past the end is seen.
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    memcpy(bytes.get(), data, size);

    kvotools::InspectRequest request;
    const kvotools::RequestCheck c = kvotools::readRequest(tag, bytes.get(), size, request);
    if (c.answerable) {
        check(tag == KVO_INSPECT_MAGIC, "only the convention's messages are answered");
        check(kvotools::isAnswerName(request.answerName.c_str(), request.answerName.size() + 1),
              "an answerable request names an answer mapping");
        check(request.answerSize >= KVO_INSPECT_ANSWER_MIN &&
                  request.answerSize <= KVO_INSPECT_ANSWER_MAX,
              "an answerable request's buffer size is in range");
        kvotools::InspectReply reply{c.status, {}};
        if (c.status == KVO_INSPECT_OK) {
            check(kvotools::isSpokenVersion(request.version),
                  "a sound request is of a version the host speaks");
            check(kvotools::requestFieldCount(request.kind, request.version) ==
                      static_cast<int>(request.fields.size()),
                  "a sound request has its kind's fields");
            OneFile files;
            Program program;
            std::string error;
            check(loadProgram("main.as", files, program, error), "the fixed script loads");
            AnsweringHost host;
            host.request = &request;
            check(runProgram(program, host).ok, "the fixed script runs on after the answer");
            check(host.answered, "the request was answered at the pause");
            reply = host.reply;
        }
        checkReadsBack(request, reply);
    }

    // The same bytes as an answer buffer: read without a crash, and sound when taken.
    kvotools::InspectAnswer answer;
    std::string why;
    if (kvotools::readAnswer(bytes.get(), size, tag, answer, why))
        check(answer.size <= size - sizeof(KvoInspectAnswer) && answer.needed >= answer.size,
              "a taken answer's sizes lie in its buffer");
    else
        check(!why.empty(), "a refused answer says why");
    return 0;
}
