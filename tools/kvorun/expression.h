// Expressions of the script language: integers, strings, variables, the repeat counter
// cnt, + - * / \ (remainder), comparisons, & | ! and parentheses.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace kvorun {

struct Value {
    bool isText = false;
    int32_t number = 0;
    std::string text;
};

enum class ExprOp {
    Number,
    Text,
    Variable,
    Counter,
    Negate,
    Not,
    Add,
    Subtract,
    Multiply,
    Divide,
    Remainder,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    And,
    Or,
    Chain // left, then each step's operator with its right operand, from left to right
};

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

// A binary operator and its right operand.
struct ExprStep {
    ExprOp op;
    ExprPtr right;
};

// Binary operators in a row are one Chain node, not a tree that leans left: evaluating and
// freeing it then recurse only as deep as the parentheses and signs nest, however long the
// row ("mes 0+1+1+...").
struct Expr {
    ExprOp op = ExprOp::Number;
    int32_t number = 0;
    std::string text;            // a text constant, or a variable's name in lower case
    ExprPtr left;                // the operand of - and !, a chain's first operand
    std::vector<ExprStep> steps; // a chain's operators
};

// Parentheses and signs (- and !) may nest this deep, counted together; deeper is an error
// ("expression nested too deeply"), not a stack overflow.
constexpr int kMaxExpressionNesting = 256;

// Parses an expression at text[pos]; on success pos is just past it. An expression ends
// where no operator follows (at a colon, a brace, a blank before a word, or the end).
// On failure returns null and sets error.
ExprPtr parseExpression(const std::string& text, size_t& pos, std::string& error);

// What an expression needs from the running program.
class Environment {
  public:
    virtual ~Environment() = default;
    virtual int32_t variable(const std::string& name) const = 0;
    virtual int32_t counter() const = 0;
    // Whether a division the processor refuses (by zero, or INT_MIN by -1) is carried out
    // anyway and faults, as the script's own does; when false it is an error instead, so
    // that a debugger's evaluation cannot end the script.
    virtual bool divisionFaults() const { return true; }
};

// Evaluates; a type mismatch (text where a number is needed) sets error, and so does a
// refused division when env.divisionFaults() is false.
Value evaluate(const Expr& expr, const Environment& env, std::string& error);

// True for letters, digits, _ and @, and for bytes above 0x7F (names in the ANSI code page).
bool isNameChar(char c);
bool isNameStart(char c);

} // namespace kvorun
