#include "kvorun/value_answers.h"

#include "common/text.h"
#include "kvorun/debugger_eval.h"
#include "kvorun/expression.h"

namespace kvorun {
namespace {

using kvotools::Fields;

InspectReply failed(const std::string& message) {
    return {KVO_INSPECT_FAILED, {message}};
}

// A single value: type and value, with its dims ("": not an array) from version 2 on.
Fields typed(const Value& v, uint32_t version) {
    if (version < 2) return {typeName(v), valueText(v)};
    return {typeName(v), "", valueText(v)};
}

bool evaluateText(const std::string& text, const ScriptState& script, Value& value,
                  std::string& error) {
    const ExprPtr expr = parseWholeExpression(text, error);
    if (!expr) return false;
    value = evaluateForDebugger(*expr, script, error);
    return error.empty();
}

InspectReply variables(const ScriptState& state, uint32_t version) {
    InspectReply reply;
    std::vector<std::pair<std::string, int32_t>> all = state.variables();
    // Room for all at once, and each name moved in: 10,000 of them take a few milliseconds.
    reply.fields.reserve((version < 2 ? 3 : 4) * all.size());
    for (auto& v : all) {
        reply.fields.push_back(std::move(v.first));
        reply.fields.emplace_back("int");
        if (version >= 2) reply.fields.emplace_back();
        reply.fields.push_back(std::to_string(v.second));
    }
    return reply;
}

InspectReply loops(const ScriptState& state) {
    InspectReply reply;
    for (const ScriptState::Loop& l : state.loops())
        reply.fields.insert(reply.fields.end(), {std::to_string(l.counter), std::to_string(l.limit),
                                                 std::to_string(l.file), std::to_string(l.line)});
    return reply;
}

InspectReply gosubStack(const ScriptState& state) {
    InspectReply reply;
    for (const ScriptState::Call& c : state.calls())
        reply.fields.insert(reply.fields.end(),
                            {c.label, std::to_string(c.file), std::to_string(c.line)});
    return reply;
}

InspectReply evaluateRequest(const std::string& text, const ScriptState& state, uint32_t version) {
    Value value;
    std::string error;
    if (!evaluateText(text, state, value, error)) return failed(error);
    return {KVO_INSPECT_OK, typed(value, version)};
}

InspectReply assign(const std::string& name, const std::string& text, ScriptState& state,
                    uint32_t version) {
    bool isName = !name.empty() && isNameStart(name[0]);
    for (char c : name)
        isName = isName && isNameChar(c);
    if (!isName) return failed("'" + name + "' is not a variable name");
    const std::string key = kvotools::lowerAscii(name);
    if (key == "cnt") return failed("cnt cannot be assigned");
    if (isStatementWord(key)) return failed("'" + name + "' is a statement, not a variable");
    Value value;
    std::string error;
    if (!evaluateText(text, state, value, error)) return failed(error);
    if (value.isText) return failed("a number is needed here");
    state.setVariable(key, value.number);
    return {KVO_INSPECT_OK, typed(value, version)};
}

// A page of an array's elements. No value of this language is an array yet: whatever the
// expression, it names none (an expression that does not parse says why).
InspectReply elements(const std::string& text, const std::string& start, const std::string& count,
                      const ScriptState& state) {
    Value value;
    std::string error;
    if (!evaluateText(text, state, value, error)) return failed(error);
    (void)start;
    (void)count;
    return failed("'" + text + "' is not an array");
}

InspectReply check(const std::string& text) {
    std::string error;
    if (!parseWholeExpression(text, error)) return failed(error);
    return {KVO_INSPECT_OK, {}};
}

} // namespace

InspectReply answerInspection(const kvotools::InspectRequest& request, ScriptState* paused,
                              const StopReason& reason) {
    const int count = kvotools::requestFieldCount(request.kind, request.version);
    if (count < 0) return {KVO_INSPECT_UNKNOWN_KIND, {}};
    if (static_cast<size_t>(count) != request.fields.size()) return {KVO_INSPECT_MALFORMED, {}};
    if (!paused) return {KVO_INSPECT_NOT_PAUSED, {}};
    const uint32_t version = request.version;
    const Fields& f = request.fields;
    switch (request.kind) {
    case KVO_INSPECT_VARIABLES:
        return variables(*paused, version);
    case KVO_INSPECT_LOOPS:
        return loops(*paused);
    case KVO_INSPECT_EVALUATE:
        return evaluateRequest(f[0], *paused, version);
    case KVO_INSPECT_ASSIGN:
        return assign(f[0], f[1], *paused, version);
    case KVO_INSPECT_GOSUB_STACK:
        return gosubStack(*paused);
    case KVO_INSPECT_ELEMENTS:
        return elements(f[0], f[1], f[2], *paused);
    case KVO_INSPECT_STOP_REASON:
        return {KVO_INSPECT_OK, stopReasonFields(reason)};
    case KVO_INSPECT_CHECK:
        return check(f[0]);
    default:
        return {KVO_INSPECT_UNKNOWN_KIND, {}};
    }
}

} // namespace kvorun
