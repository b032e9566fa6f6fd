#include "kvorun/debugger_eval.h"

#include "common/text.h"

namespace kvorun {
namespace {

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

} // namespace

ExprPtr parseWholeExpression(const std::string& text, std::string& error) {
    error.clear();
    size_t pos = 0;
    ExprPtr expr = parseExpression(text, pos, error);
    if (!expr) return nullptr;
    while (pos < text.size() && kvotools::isBlank(text[pos]))
        ++pos;
    if (pos < text.size()) {
        error = "unexpected '" + text.substr(pos, 20) + "' after the expression";
        return nullptr;
    }
    return expr;
}

Value evaluateForDebugger(const Expr& expr, const Environment& script, std::string& error) {
    error.clear();
    return evaluate(expr, DebuggerEnvironment(script), error);
}

const char* typeName(const Value& value) {
    return value.isText ? "str" : "int";
}

std::string valueText(const Value& value) {
    return value.isText ? value.text : std::to_string(value.number);
}

} // namespace kvorun
