// Expressions of the script language: integer, real and text constants, variables and their
// elements (a(i), a(i, j)), function calls, the repeat counter cnt, + - * / \ (remainder),
// comparisons, & | ! and parentheses. The left operand's type decides an operator's: a real
// on the right of an int is truncated (1 + 0.5 is 1), an int on the right of a real widened
// (0.5 + 1 is 1.5), and + after a text joins the right side's text to it.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "script_functions.h"
#include "script_value.h"
#include "variable_store.h"

namespace kvorun {

enum class ExprOp {
    Number,
    Real,
    Text,
    Variable, // element 0 of the variable
    Element,  // the variable's element that the arguments index
    Call,     // the function with its arguments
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
    double real = 0;
    std::string text;                  // a text constant, or a variable's name in lower case
    int slot = -1;                     // a variable's number in its program; -1: found by name
    Function function = Function::Int; // a call's
    ExprPtr left;                      // the operand of - and !, a chain's first operand
    std::vector<ExprStep> steps;       // a chain's operators
    std::vector<ExprPtr> arguments;    // an element's indices, a call's arguments
};

// Numbers the variable names that a program's expressions and statements use, in the order
// they first appear (names[k] is slot k), so that the running program reaches each variable
// by its number instead of looking its name up.
class VariableNames {
  public:
    explicit VariableNames(std::vector<std::string>& names) : names_(names) {}
    int slot(const std::string& name);

  private:
    std::vector<std::string>& names_;
    std::unordered_map<std::string, int> slots_;
};

// Parentheses and signs (- and !) may nest this deep, counted together; deeper is an error
// ("expression nested too deeply"), not a stack overflow.
constexpr int kMaxExpressionNesting = 256;

// Parses an expression at text[pos]; on success pos is just past it. An expression ends
// where no operator follows (at a colon, a comma, a brace, a blank before a word, or the
// end). Its variables get slots from names when given, else they are found by name when
// evaluated (a debugger's expressions). On failure returns null and sets error.
ExprPtr parseExpression(const std::string& text, size_t& pos, std::string& error,
                        VariableNames* names = nullptr);

// What an expression needs from the running program.
class Environment {
  public:
    virtual ~Environment() = default;
    // The variable that a Variable or Element node (or length's argument) names, by its
    // slot or else by its name; null when there is none of that name (it reads as an int 0).
    virtual const Variable* variable(const Expr& name) const = 0;
    virtual int32_t counter() const = 0;
    // Whether a division the processor refuses (by zero, or INT_MIN by -1) is carried out
    // anyway and faults, as the script's own does; when false it is an error instead, so
    // that a debugger's evaluation cannot end the script.
    virtual bool divisionFaults() const { return true; }
};

// Evaluates; a type mismatch (text where a number is needed), an index out of range and a
// text grown past kMaxTextBytes set error and end the evaluation, and so does a refused
// division when env.divisionFaults() is false. A real divided by zero is IEEE's inf or nan.
Value evaluate(const Expr& expr, const Environment& env, std::string& error);

// The indices of an element (at most kMaxDimensions expressions) as ints; a real is
// truncated, a text is an error.
bool evaluateIndices(const std::vector<ExprPtr>& indices, const Environment& env, int32_t* out,
                     std::string& error);

// One binary operator applied to two values, as in an expression (and in x += e).
Value applyOperator(ExprOp op, const Value& a, const Value& b, bool divisionFaults,
                    std::string& error);

// True for letters, digits, _ and @, and for bytes above 0x7F (names in the ANSI code page).
bool isNameChar(char c);
bool isNameStart(char c);
// The end of the name that starts at text[pos]: a two-byte character is taken whole, its
// second byte whatever it is (the 0x5C of "\x83\x5c" is part of the name, no remainder).
size_t nameEnd(const std::string& text, size_t pos);

} // namespace kvorun
