// Expressions of the script language: integers, strings, variables, the repeat counter
// cnt, + - * / \ (remainder), comparisons, & | ! and parentheses.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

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
    Or
};

struct Expr {
    ExprOp op = ExprOp::Number;
    int32_t number = 0;
    std::string text; // a text constant, or a variable's name in lower case
    std::shared_ptr<const Expr> left, right;
};
using ExprPtr = std::shared_ptr<const Expr>;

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
};

// Evaluates; a type mismatch (text where a number is needed) sets error.
Value evaluate(const Expr& expr, const Environment& env, std::string& error);

// True for letters, digits, _ and @, and for bytes above 0x7F (names in the ANSI code page).
bool isNameChar(char c);
bool isNameStart(char c);

} // namespace kvorun
