// Feeds arbitrary bytes to the host's side of the actions block, as the front-end's mapping
// would hold them: the reader's look over the bytes (a view of exactly that size), then the
// set it took decided by kvorun at every line of a real run (conditions, hit conditions and
// log messages, watches, the flags), with a recorder in the plug-in's place. Checks what must
// hold for any block: no crash, overflow or unbounded recursion (the sanitizers), a copy
// taken only of a generation that is even, every action taken of a known kind with texts
// within the limit, the set written again and read back the same, every line reported once,
// a stop always BreakApp then Debug at that line, log output in whole lines, marked when the
// flag says so.
//
// Input: the block's bytes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "common/actions_block.h"
#include "kvorun/line_report.h"
#include "kvorun/script_program.h"
#include "kvorun/script_runner.h"
#include "fuzz_check.h"

namespace {

using namespace kvorun;

using kvofuzz::check;

// Lines 0..5 of file 0, a loop of three passes, ints, reals, texts and an array; a run-time
// error at its end, so that the stop at errors is decided too.
class OneFile : public FileSource {
  public:
    bool read(const std::string&, std::string& content) override {
        content = "_d 0,0:n = 0 : d = 0.5 : s = \"t\" : dim a, 4\n"
                  "_d 0,1:repeat 3\n"
                  "_d 0,2:n += 1 : a(cnt) = n : s += \"x\"\n"
                  "_d 0,3:loop\n"
                  "_d 0,4:d = d * 2\n"
                  "_d 0,5:x = \"a\" * 2\n";
        return true;
    }
};

struct Recorder : ScriptHost, LinePlugin {
    LineReport report{*this};
    bool breakPending = false;
    int reported = 0;
    int lines = 0; // the _d statements run
    void print(const std::string&) override {}
    void wait(int32_t) override {}
    void debugLine(int32_t file, int32_t line, ScriptState& state) override {
        ++lines;
        report.line(file, line, state);
    }
    void failed(const std::string& error, ScriptState& state) override {
        report.scriptError(error, state);
    }
    void breakApp() override {
        check(!breakPending, "one BreakApp for one stop");
        breakPending = true;
    }
    void debug(int32_t, int32_t, ScriptState&, const StopReason& reason) override {
        ++reported;
        check(breakPending == (reason.kind != StopReason::Kind::None),
              "a stop, and only a stop, has its reason and its BreakApp");
        breakPending = false;
    }
    void output(const std::string& text) override {
        check(!text.empty() && text.back() == '\n', "log output comes in whole lines");
        for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
            if (marked)
                check(text.compare(at, marker.size(), marker) == 0, "each log line is marked");
    }
    bool marked = false;
    const std::string marker = KVO_ACTIONS_LOG_MARKER;
};

bool sameSets(const kvotools::ActionSet& a, const kvotools::ActionSet& b) {
    if (a.flags != b.flags || a.actions.size() != b.actions.size()) return false;
    for (size_t i = 0; i < a.actions.size(); ++i) {
        const kvotools::Action &x = a.actions[i], &y = b.actions[i];
        if (x.id != y.id || x.kind != y.kind || x.file != y.file || x.line != y.line ||
            x.condition != y.condition || x.hitCondition != y.hitCondition ||
            x.logMessage != y.logMessage || x.expression != y.expression)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy on the heap, aligned as a mapping is, so that a read past it is seen.
    std::unique_ptr<uint32_t[]> words(new uint32_t[size / 4 + 1]);
    if (size) memcpy(words.get(), data, size);
    const char* bytes = reinterpret_cast<const char*>(words.get());

    kvotools::ActionsReader reader;
    kvotools::ActionSet set;
    const kvotools::ActionsReader::Look look = reader.look(bytes, size, set);
    uint32_t generation = 0;
    if (size >= sizeof(KvoActionsHeader))
        memcpy(&generation, bytes + offsetof(KvoActionsHeader, generation), 4);
    check(look == (size >= sizeof(KvoActionsHeader) && generation % 2
                       ? kvotools::ActionsReader::Look::Busy
                       : kvotools::ActionsReader::Look::Taken),
          "a block is taken unless it is being written");
    if (look != kvotools::ActionsReader::Look::Taken) return 0;
    check(reader.look(bytes, size, set) == kvotools::ActionsReader::Look::Unchanged,
          "the same generation is not copied again");
    for (const kvotools::Action& a : set.actions) {
        check(a.kind == KVO_ACTION_BREAKPOINT || a.kind == KVO_ACTION_WATCH, "a known kind");
        for (const std::string* t : {&a.condition, &a.hitCondition, &a.logMessage, &a.expression})
            check(t->size() <= KVO_ACTIONS_TEXT_MAX, "a text within the limit");
    }
    std::string again, why;
    check(kvotools::encodeActions(set, again, why), "a set that was read can be written");
    check(sameSets(kvotools::decodeActions(again.data(), again.size()), set),
          "a set written again reads back the same");

    // The block decided at every line of a run.
    OneFile files;
    Program program;
    std::string error;
    check(loadProgram("main.as", files, program, error), "the fixed script loads");
    Recorder host;
    host.marked = (set.flags & KVO_ACTIONS_LOG_TO_OUTPUT) != 0;
    host.report.attach(bytes, size);
    const RunResult result = runProgram(program, host);
    check(!result.ok, "the fixed script ends at its error");
    check(host.reported == host.lines + ((set.flags & KVO_ACTIONS_SCRIPT_ERRORS) ? 1 : 0),
          "every line is reported once, and the error once more with the flag");
    check(!host.breakPending, "no BreakApp is left without its Debug");
    return 0;
}
