#include "host_decision.h"

#include <string>
#include <vector>

#include "bench_support.h"
#include "common/actions_block.h"
#include "kvorun/line_report.h"
#include "kvorun/script_program.h"
#include "kvorun/script_runner.h"

namespace kvobench {
namespace {

// kvorun's interpreter and line report as kvorun runs them, with a plug-in that never pauses:
// what is left of a line is the host's own work.
struct QuietHost : kvorun::ScriptHost, kvorun::LinePlugin {
    kvorun::LineReport report{*this};
    std::vector<uint32_t> block = std::vector<uint32_t>(4096, 0); // as a mapping: zeroed

    void print(const std::string&) override {}
    void debugLine(int32_t file, int32_t line, kvorun::ScriptState& state) override {
        report.line(file, line, state);
    }
    void wait(int32_t) override {}
    void failed(const std::string&, kvorun::ScriptState&) override {}
    void breakApp() override {}
    void debug(int32_t, int32_t, kvorun::ScriptState&, const kvorun::StopReason&) override {}
    void output(const std::string&) override {}
};

struct OneText : kvorun::FileSource {
    std::string text;
    bool read(const std::string&, std::string& content) override {
        content = text;
        return true;
    }
};

// One run of the loop, in ns a pass; the body (0,2) with the false condition or without.
double passNs(const kvorun::Program& program, int passes, bool withCondition) {
    QuietHost host;
    kvotools::ActionSet set;
    if (withCondition) {
        kvotools::Action condition;
        condition.id = 1;
        condition.file = 0;
        condition.line = 2;
        condition.condition = "n < 0"; // n only grows
        set.actions.push_back(condition);
    }
    std::string bytes, why;
    if (!kvotools::encodeActions(set, bytes, why) ||
        !kvotools::publishActions(host.block.data(), host.block.size() * 4, bytes))
        return 0;
    host.report.attach(host.block.data(), host.block.size() * 4);
    const double start = nowSeconds();
    kvorun::runProgram(program, host);
    return (nowSeconds() - start) * 1e9 / passes;
}

} // namespace

HostDecision timeHostDecision(int runs, int passes) {
    OneText source;
    source.text = "_d 0,0 : n = 0\r\n_d 0,1 : repeat " + std::to_string(passes) +
                  "\r\n_d 0,2 : n += 1\r\n_d 0,3 : loop\r\n";
    kvorun::Program program;
    std::string error;
    if (!kvorun::loadProgram("loop.ds", source, program, error)) return {0, 0};
    std::vector<double> plain, added;
    for (int r = 0; r < runs; ++r) {
        const double without = passNs(program, passes, false);
        const double with = passNs(program, passes, true);
        plain.push_back(without);
        added.push_back(with - without);
    }
    return {medianOf(plain), medianOf(added)};
}

} // namespace kvobench
