/*
 * Evaluates expressions typed in the debugger against the running script and turns variables into
 * short text. parseWholeExpression builds the tree and rejects what cannot be a value; the
 * evaluating functions then read the script through DebuggerEnvironment, which changes only how
 * division faults are treated. Errors come back as text, cleared at the start of each of these
 * calls.
 */
#include "kvorun/debugger_eval.h"

#include "common/text.h"
#include "kvorun/script_program.h"

namespace kvorun {
namespace {

// The script's variables and cnt, with divisions that would fault turned into errors.
class DebuggerEnvironment : public Environment {
  public:
    // Keeps only a reference, so the wrapper must not outlive the script's environment; the
    // functions below use it as a temporary within one call.
    explicit DebuggerEnvironment(const Environment& script) : script_(script) {}
    const Variable* variable(const Expr& name) const override { return script_.variable(name); }
    int32_t counter() const override { return script_.counter(); }
    bool divisionFaults() const override { return false; }

  private:
    const Environment& script_;
};

constexpr size_t kSummaryElements = 16;
constexpr size_t kSummaryTextBytes = 64;

// The limit counts bytes of the original text, so added backslashes come on top. A text of exactly
// 64 bytes is shown whole; from 65 on, the first 64 are followed by "...".
std::string quoted(const std::string& text) {
    std::string q = "\"";
    for (size_t i = 0; i < text.size() && i < kSummaryTextBytes; ++i) {
        if (text[i] == '"' || text[i] == '\\') q += '\\';
        q += text[i];
    }
    return q + (text.size() > kSummaryTextBytes ? "...\"" : "\"");
}

// A statement word where the expression reads a variable ("repeat", "gosub * outer" typed
// as "gosub *outer"): the language never gives such a name a value, so it is no value to
// show. Recurses only as deep as parentheses, signs and indices nest.
const Expr* statementWordIn(const Expr& e) {
    // The result points into the tree and is valid only while the tree lives. The caller copies
    // the word into its message before the tree goes.
    if (e.op == ExprOp::Variable && isStatementWord(e.text)) return &e;
    const Expr* found = e.left ? statementWordIn(*e.left) : nullptr;
    for (size_t i = 0; !found && i < e.steps.size(); ++i)
        if (e.steps[i].right) found = statementWordIn(*e.steps[i].right);
    for (size_t i = 0; !found && i < e.arguments.size(); ++i)
        if (e.arguments[i]) found = statementWordIn(*e.arguments[i]);
    return found;
}

} // namespace

ExprPtr parseWholeExpression(const std::string& text, std::string& error) {
    error.clear();
    size_t pos = 0;
    ExprPtr expr = parseExpression(text, pos, error);
    if (!expr) return nullptr;
    while (pos < text.size() && kvotools::isBlank(text[pos]))
        ++pos;
    // The parser may stop before the end of the input. Anything but blanks after that point is
    // refused, with up to 20 bytes of it quoted, so that a mistyped tail is not silently dropped.
    if (pos < text.size()) {
        error = "unexpected '" + text.substr(pos, 20) + "' after the expression";
        return nullptr;
    }
    if (const Expr* word = statementWordIn(*expr)) {
        error = "'" + word->text + "' is a statement, not a value";
        return nullptr;
    }
    return expr;
}

Value evaluateForDebugger(const Expr& expr, const Environment& script, std::string& error) {
    error.clear();
    return evaluate(expr, DebuggerEnvironment(script), error);
}

bool evaluateIndicesForDebugger(const std::vector<ExprPtr>& indices, const Environment& script,
                                int32_t* out, std::string& error) {
    error.clear();
    return evaluateIndices(indices, DebuggerEnvironment(script), out, error);
}

// Null unless the expression is a plain variable, the script knows it and it is an array.
const Variable* namedArray(const Expr& expr, const Environment& script) {
    if (expr.op != ExprOp::Variable) return nullptr;
    const Variable* v = script.variable(expr);
    return v && v->array ? v : nullptr;
}

// Sizes 3 and 4 give "3,4"; a variable that is no array gives an empty string.
std::string dimsText(const Variable& v) {
    if (!v.array) return std::string();
    std::string dims;
    for (int k = 0; k < v.dimensions; ++k)
        dims += (k ? "," : "") + std::to_string(v.sizes[k]);
    return dims;
}

// An array of 20 elements shows the first 16 and then ", ..."; one of exactly 16 ends without the
// dots. Texts inside an array are quoted, so that a comma in one is not taken for a separator.
std::string valueSummary(const Variable& v) {
    if (!v.array) return valueText(v.element(0));
    std::string text;
    for (size_t i = 0; i < v.count() && i < kSummaryElements; ++i) {
        const Value e = v.element(i);
        if (!text.empty()) text += ", ";
        text += e.isText() ? quoted(e.text) : valueText(e);
    }
    return v.count() > kSummaryElements ? text + ", ..." : text;
}

} // namespace kvorun
