#include "kvorun/value_answers.h"

#include "common/text.h"
#include "kvorun/expression.h"

namespace kvorun {
namespace {

using kvotools::Fields;

// The script's variables and cnt, with divisions that would fault turned into errors.
class DebuggerEnvironment : public Environment {
  public:
    explicit DebuggerEnvironment(const Environment& script) : script_(script) {}
    const Variable* variable(const Expr& name) const override { return script_.variable(name); }
    int32_t counter() const override { return script_.counter(); }
    bool divisionFaults() const override { return false; }

  private:
    const Environment& script_;
};

InspectReply failed(const std::string& message) {
    return {KVO_INSPECT_FAILED, {message}};
}

Fields typed(const Value& v) {
    return {typeWord(v.type), valueText(v)};
}

// Version 1 of the convention knows no arrays: an array is told as one variable, its type
// the element type with the sizes ("int(10)", "str(2,3)"), its value its first elements in
// a row ("1, 2, 3, ..."; texts quoted, each cut after 64 bytes), enough to recognise it.
constexpr size_t kSummaryElements = 16;
constexpr size_t kSummaryTextBytes = 64;

std::string typeText(const Variable& v) {
    std::string type = typeWord(v.type);
    if (!v.array) return type;
    type += "(";
    for (int k = 0; k < v.dimensions; ++k)
        type += (k ? "," : "") + std::to_string(v.sizes[k]);
    return type + ")";
}

std::string quoted(const std::string& text) {
    std::string q = "\"";
    for (size_t i = 0; i < text.size() && i < kSummaryTextBytes; ++i) {
        if (text[i] == '"' || text[i] == '\\') q += '\\';
        q += text[i];
    }
    return q + (text.size() > kSummaryTextBytes ? "...\"" : "\"");
}

std::string valueSummary(const VariableStore& store, size_t index) {
    const Variable& v = store.at(index);
    if (!v.array) return valueText(v.element(0));
    std::string text;
    for (const Value& e : store.elements(index, 0, kSummaryElements)) {
        if (!text.empty()) text += ", ";
        text += e.isText() ? quoted(e.text) : valueText(e);
    }
    return v.count() > kSummaryElements ? text + ", ..." : text;
}

// The whole text as one expression of the language.
bool evaluateText(const std::string& text, const Environment& script, Value& value,
                  std::string& error) {
    size_t pos = 0;
    const ExprPtr expr = parseExpression(text, pos, error);
    if (!expr) return false;
    while (pos < text.size() && kvotools::isBlank(text[pos]))
        ++pos;
    if (pos < text.size()) {
        error = "unexpected '" + text.substr(pos, 20) + "' after the expression";
        return false;
    }
    value = evaluate(*expr, DebuggerEnvironment(script), error);
    return error.empty();
}

InspectReply variables(const ScriptState& state) {
    InspectReply reply;
    const VariableStore& store = state.variables();
    const std::vector<uint32_t>& byName = store.byName();
    // Room for all at once: 10,000 of them take a few milliseconds.
    reply.fields.reserve(3 * byName.size());
    for (uint32_t index : byName) {
        const Variable& v = store.at(index);
        if (v.version == 0) continue; // never set
        reply.fields.push_back(v.name);
        reply.fields.push_back(typeText(v));
        reply.fields.push_back(valueSummary(store, index));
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

InspectReply evaluateRequest(const std::string& text, const ScriptState& state) {
    Value value;
    std::string error;
    if (!evaluateText(text, state, value, error)) return failed(error);
    return {KVO_INSPECT_OK, typed(value)};
}

// name = expression, as the statement would do it: the variable takes the value's type.
InspectReply assign(const std::string& name, const std::string& text, ScriptState& state) {
    const bool isName = !name.empty() && isNameStart(name[0]) && nameEnd(name, 0) == name.size();
    if (!isName && name.find('(') != std::string::npos)
        return failed("'" + name + "': only a whole variable can be set here, not an element");
    if (!isName) return failed("'" + name + "' is not a variable name");
    const std::string key = kvotools::lowerAscii(name);
    if (key == "cnt") return failed("cnt cannot be assigned");
    if (isStatementWord(key)) return failed("'" + name + "' is a statement, not a variable");
    if (findFunction(key)) return failed("'" + name + "' is a function, not a variable");
    Value value;
    std::string error;
    if (!evaluateText(text, state, value, error)) return failed(error);
    VariableStore& store = state.variables();
    const size_t index = store.make(key);
    if (!store.assign(index, std::move(value), error)) return failed(error);
    return {KVO_INSPECT_OK, typed(store.at(index).element(0))};
}

} // namespace

InspectReply answerInspection(const kvotools::InspectRequest& request, ScriptState* paused) {
    const int count = kvotools::requestFieldCount(request.kind);
    if (count < 0) return {KVO_INSPECT_UNKNOWN_KIND, {}};
    if (static_cast<size_t>(count) != request.fields.size()) return {KVO_INSPECT_MALFORMED, {}};
    if (!paused) return {KVO_INSPECT_NOT_PAUSED, {}};
    switch (request.kind) {
    case KVO_INSPECT_VARIABLES:
        return variables(*paused);
    case KVO_INSPECT_LOOPS:
        return loops(*paused);
    case KVO_INSPECT_EVALUATE:
        return evaluateRequest(request.fields[0], *paused);
    case KVO_INSPECT_ASSIGN:
        return assign(request.fields[0], request.fields[1], *paused);
    case KVO_INSPECT_GOSUB_STACK:
        return gosubStack(*paused);
    default:
        return {KVO_INSPECT_UNKNOWN_KIND, {}};
    }
}

} // namespace kvorun
