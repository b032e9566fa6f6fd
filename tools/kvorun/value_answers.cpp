#include "kvorun/value_answers.h"

#include "common/text.h"
#include "kvorun/expression.h"
#include "kvorun/script_program.h"

namespace kvorun {
namespace {

using kvotools::Fields;

// The script's variables and cnt, with divisions that would fault turned into errors.
class DebuggerEnvironment : public Environment {
  public:
    explicit DebuggerEnvironment(const Environment& script) : script_(script) {}
    int32_t variable(const std::string& name) const override { return script_.variable(name); }
    int32_t counter() const override { return script_.counter(); }
    bool divisionFaults() const override { return false; }

  private:
    const Environment& script_;
};

InspectReply failed(const std::string& message) {
    return {KVO_INSPECT_FAILED, {message}};
}

Fields typed(const Value& v) {
    return v.isText ? Fields{"str", v.text} : Fields{"int", std::to_string(v.number)};
}

// A statement word where the expression reads a variable ("repeat", "gosub * outer" typed
// as "gosub *outer"): the language never gives such a name a value, so it is no value to
// show. Recurses only as deep as parentheses and signs nest.
const Expr* statementWordIn(const Expr& e) {
    if (e.op == ExprOp::Variable && isStatementWord(e.text)) return &e;
    const Expr* found = e.left ? statementWordIn(*e.left) : nullptr;
    for (size_t i = 0; !found && i < e.steps.size(); ++i)
        if (e.steps[i].right) found = statementWordIn(*e.steps[i].right);
    return found;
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
    if (const Expr* word = statementWordIn(*expr)) {
        error = "'" + word->text + "' is a statement, not a value";
        return false;
    }
    value = evaluate(*expr, DebuggerEnvironment(script), error);
    return error.empty();
}

InspectReply variables(const ScriptState& state) {
    InspectReply reply;
    std::vector<std::pair<std::string, int32_t>> all = state.variables();
    // Room for all at once, and each name moved in: 10,000 of them take a few milliseconds.
    reply.fields.reserve(3 * all.size());
    for (auto& v : all) {
        reply.fields.push_back(std::move(v.first));
        reply.fields.emplace_back("int");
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

InspectReply evaluateRequest(const std::string& text, const ScriptState& state) {
    Value value;
    std::string error;
    if (!evaluateText(text, state, value, error)) return failed(error);
    return {KVO_INSPECT_OK, typed(value)};
}

InspectReply assign(const std::string& name, const std::string& text, ScriptState& state) {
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
    return {KVO_INSPECT_OK, typed(value)};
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
