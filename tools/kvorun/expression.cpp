/*
 * Parses script expressions into trees of Expr nodes and evaluates those trees to a Value. Parser
 * descends from parseOr to parsePrimary, one method for each level of precedence, and works on the
 * caller's position and error string; a null node means that the error is set. evaluate walks a
 * finished tree, asks the Environment for variables and the counter, and passes the steps of a
 * chain to applyOperator, which chooses text, real or integer rules. Evaluation reports failure
 * only through the error string, so it must be empty at the start and be tested before a result is
 * used.
 */
#include "expression.h"

#include <math.h>

#include "common/text.h"
#include "machine_divide.h"

namespace kvorun {

// The cast matters where char is signed: bytes from 0x80 up would compare as negative numbers and
// fail the last test. Digits are left to isNameChar, so a name cannot begin with one.
bool isNameStart(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '@' || u >= 0x80;
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// Returns pos itself when no name character stands there; parsePrimary tests isNameStart first, so
// its names have at least one character.
size_t nameEnd(const std::string& text, size_t pos) {
    while (pos < text.size() && isNameChar(text[pos]))
        pos += kvotools::charLength(text, pos);
    return pos;
}

// The slot is the list's size before the name is appended, so with two names numbered, a third
// gets 2 and keeps it at later requests. Names are compared exactly; the parser passes them in
// lower case.
int VariableNames::slot(const std::string& name) {
    const auto found = slots_.find(name);
    if (found != slots_.end()) return found->second;
    const int slot = static_cast<int>(names_.size());
    names_.push_back(name);
    slots_.emplace(name, slot);
    return slot;
}

namespace {

using kvotools::lowerAscii;

using NodePtr = std::shared_ptr<Expr>; // a node the parser still builds

// Each level reads its operands from the next tighter one: or, and, comparisons, sums, products,
// signs, primaries. In "1+2*3" parseSum reads 1, then parseProduct returns 2*3 as one operand, and
// the result is 7.
class Parser {
  public:
    Parser(const std::string& text, size_t& pos, std::string& error, VariableNames* names)
        : s_(text), pos_(pos), error_(error), names_(names) {}

    NodePtr parse() { return parseOr(); }

  private:
    const std::string& s_;
    // Refers to the caller's variable, which therefore moves during the parse and, after a
    // failure, stays where the parser gave up.
    size_t& pos_;
    std::string& error_;
    // Null when the variables are to be found by name; their slot then stays -1.
    VariableNames* names_;
    int nesting_ = 0; // parentheses and signs the parser is inside: its own recursion depth

    // The parser recurses once per parenthesis and per sign; a bound keeps a hostile line
    // from overflowing the stack. Chains of binary operators are loops, not recursion.
    bool enter() {
        // Tested before the count goes up, so a refused level needs no decrement. Each successful
        // enter() must be matched by one --nesting_ in the caller, also where the inner parse
        // fails.
        if (nesting_ >= kMaxExpressionNesting) {
            fail("expression nested too deeply");
            return false;
        }
        ++nesting_;
        return true;
    }

    void skipBlanks() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t'))
            ++pos_;
    }
    // Blanks are skipped even when the token is absent, so after "1 " the position is past the
    // blank. compare() cuts its length to what is left, which makes this false at the end of the
    // text; a position beyond the end would throw.
    bool at(const char* token) {
        skipBlanks();
        return s_.compare(pos_, std::char_traits<char>::length(token), token) == 0;
    }
    bool take(const char* token) {
        if (!at(token)) return false;
        pos_ += std::char_traits<char>::length(token);
        return true;
    }
    // A null right operand selects the form for a sign, so the binary levels must return on a
    // missing right side before they call this.
    static NodePtr node(ExprOp op, NodePtr left, NodePtr right = nullptr) {
        if (!right) { // a sign
            auto e = std::make_shared<Expr>();
            e->op = op;
            e->left = std::move(left);
            return e;
        }
        // Chains are evaluated strictly from left to right, so "(x) op y" with x a chain is
        // x with one more step, whatever x's own operators.
        if (left->op != ExprOp::Chain) {
            // "1-2+3" becomes one Chain with 1 as its left and the steps (Subtract, 2) and (Add,
            // 3).
            auto chain = std::make_shared<Expr>();
            chain->op = ExprOp::Chain;
            chain->left = std::move(left);
            left = std::move(chain);
        }
        // The chain is extended in place. That works because a left operand still belongs to the
        // parser alone; once a node is stored as a right operand, nothing adds steps to it.
        left->steps.push_back({op, std::move(right)});
        return left;
    }
    NodePtr fail(const std::string& message) {
        // The first message is kept, so an error left over from an earlier parse would hide the
        // new one. Returning null lets callers write "return fail(...)".
        if (error_.empty()) error_ = message;
        return nullptr;
    }

    NodePtr parseOr() {
        NodePtr left = parseAnd();
        // "|" and "||" give the same Or node. It is bitwise and does not short-circuit: evaluate()
        // computes the right side whatever the left one is.
        while (left && (at("|") && !at("||") ? take("|") : take("||"))) {
            NodePtr right = parseAnd();
            if (!right) return nullptr;
            left = node(ExprOp::Or, left, right);
        }
        return left;
    }
    NodePtr parseAnd() {
        NodePtr left = parseCompare();
        // The longer token goes first; taking "&" from "a&&b" would leave the second "&" for
        // parseCompare, which rejects it. Both spellings are bitwise, so 6 && 1 is 0.
        while (left && (take("&&") || take("&"))) {
            NodePtr right = parseCompare();
            if (!right) return nullptr;
            left = node(ExprOp::And, left, right);
        }
        return left;
    }
    NodePtr parseCompare() {
        NodePtr left = parseSum();
        // Comparisons chain like other operators: 3 > 2 > 1 is (3 > 2) > 1, that is 1 > 1, which
        // gives 0.
        while (left) {
            ExprOp op;
            // Two-character operators are tried before "<" and ">", since "<=" would otherwise be
            // read as "<" with a stray "=" after it.
            if (take("=="))
                op = ExprOp::Equal;
            else if (take("!="))
                op = ExprOp::NotEqual;
            else if (take("<="))
                op = ExprOp::LessEqual;
            else if (take(">="))
                op = ExprOp::GreaterEqual;
            else if (take("<"))
                op = ExprOp::Less;
            else if (take(">"))
                op = ExprOp::Greater;
            else if (at("=") && !at("=>")) {
                // A single "=" compares too, so an assignment's own "=" has to be consumed before
                // its right side is parsed. "=>" is no operator and ends the expression.
                take("=");
                op = ExprOp::Equal;
            } else
                break;
            NodePtr right = parseSum();
            if (!right) return nullptr;
            left = node(op, left, right);
        }
        return left;
    }
    NodePtr parseSum() {
        NodePtr left = parseProduct();
        while (left) {
            ExprOp op;
            // "+=" and "-=" belong to an assignment, never to an expression.
            if (at("+") && !at("+="))
                op = ExprOp::Add;
            else if (at("-") && !at("-="))
                op = ExprOp::Subtract;
            else
                break;
            // at() has already skipped the blanks, so the position is on the operator's single
            // byte.
            ++pos_;
            NodePtr right = parseProduct();
            if (!right) return nullptr;
            left = node(op, left, right);
        }
        return left;
    }
    NodePtr parseProduct() {
        NodePtr left = parseUnary();
        while (left) {
            ExprOp op;
            // Two slashes are not a division: "a // b" ends after a, with the slashes unread.
            if (at("*"))
                op = ExprOp::Multiply;
            else if (at("/") && !at("//"))
                op = ExprOp::Divide;
            else if (at("\\"))
                op = ExprOp::Remainder;
            else
                break;
            ++pos_;
            NodePtr right = parseUnary();
            if (!right) return nullptr;
            left = node(op, left, right);
        }
        return left;
    }
    NodePtr parseUnary() {
        ExprOp op;
        // A sign binds tighter than any binary operator: -2*3 is (-2)*3, and !a==b compares !a
        // with b.
        if (take("-"))
            op = ExprOp::Negate;
        else if (at("!") && !at("!=")) {
            ++pos_;
            op = ExprOp::Not;
        } else
            return parsePrimary();
        if (!enter()) return nullptr;
        // Calls itself rather than parsePrimary so that signs can follow one another, as in "!-x";
        // each one uses a level of nesting.
        NodePtr operand = parseUnary();
        --nesting_;
        return operand ? node(op, operand) : nullptr;
    }
    NodePtr parsePrimary() {
        skipBlanks();
        if (pos_ >= s_.size()) return fail("expression expected");
        const char c = s_[pos_];
        if (c == '(') {
            ++pos_;
            if (!enter()) return nullptr;
            NodePtr inner = parseOr();
            --nesting_;
            if (!inner) return nullptr;
            if (!take(")")) return fail("')' expected");
            // Parentheses leave no node of their own. In "(1+2)*3" the inner chain comes back and
            // takes "*3" as its next step, giving 9.
            return inner;
        }
        if (c == '"') return parseText();
        if ((c >= '0' && c <= '9') || c == '.') return parseNumber();
        if (c == '$') return parseHex(pos_ + 1);
        if (isNameStart(c)) return parseName();
        return fail(std::string("unexpected '") + c + "' in expression");
    }
    // A variable, one of its elements, cnt, or a function call.
    NodePtr parseName() {
        const size_t start = pos_;
        pos_ = nameEnd(s_, pos_);
        auto e = std::make_shared<Expr>();
        // Folded before any comparison, so "CNT" is the counter and "Foo" and "foo" are one
        // variable.
        e->text = lowerAscii(s_.substr(start, pos_ - start));
        if (e->text == "cnt") {
            e->op = ExprOp::Counter;
            return e;
        }
        const FunctionInfo* function = findFunction(e->text);
        // at() skips blanks, so "a (1)" names the same element as "a(1)".
        const bool open = at("(");
        if (function) {
            if (!open) return fail("'" + e->text + "' needs its arguments in parentheses");
            e->op = ExprOp::Call;
            e->function = function->function;
            if (!parseArguments(*e, function->arguments, function->arguments)) return nullptr;
            // arguments[0] exists here, because parseArguments reads at least one argument before
            // it can succeed. A name in extra parentheses passes too, since they leave no node.
            if (takesVariable(function->function) && e->arguments[0]->op != ExprOp::Variable)
                return fail(e->text + " needs a variable's name");
            return e;
        }
        e->op = open ? ExprOp::Element : ExprOp::Variable;
        // Asked for only after the tests for cnt and functions, so neither takes up a slot.
        if (names_) e->slot = names_->slot(e->text);
        if (open && !parseArguments(*e, 1, kMaxDimensions)) return nullptr;
        return e;
    }
    // "(a, b, ...)" into e's arguments: between least and most of them. Each is a level of
    // nesting, as a parenthesis is.
    bool parseArguments(Expr& e, int least, int most) {
        // Both callers have seen the parenthesis with at(), so this take() succeeds. They must
        // also have set e.op, which picks the wording of the errors below.
        take("(");
        if (!enter()) return false;
        do {
            // Checked before the next argument is parsed, so one too many is reported as such,
            // whatever mistakes it contains itself.
            if (static_cast<int>(e.arguments.size()) == most) {
                --nesting_;
                fail(e.op == ExprOp::Call
                         ? e.text + " takes " + std::to_string(most) +
                               (most == 1 ? " argument" : " arguments")
                         : "at most " + std::to_string(kMaxDimensions) + " indices");
                return false;
            }
            NodePtr argument = parseOr();
            if (!argument) {
                --nesting_;
                return false;
            }
            e.arguments.push_back(std::move(argument));
        } while (take(","));
        --nesting_;
        if (!take(")")) {
            fail("')' expected");
            return false;
        }
        if (static_cast<int>(e.arguments.size()) < least) {
            fail(e.text + " takes " + std::to_string(least) +
                 (least == 1 ? " argument" : " arguments"));
            return false;
        }
        return true;
    }
    NodePtr parseNumber() {
        // Tested before the decimal scan, because "0x1F" also begins with a decimal digit.
        if (s_.compare(pos_, 2, "0x") == 0 || s_.compare(pos_, 2, "0X") == 0)
            return parseHex(pos_ + 2);
        bool isReal = false;
        const size_t length = scanDecimal(s_, pos_, isReal);
        if (length == 0) return fail("unexpected '.' in expression");
        auto e = std::make_shared<Expr>();
        if (isReal) {
            e->op = ExprOp::Real;
            e->real = decimalValue(s_, pos_, length);
            pos_ += length;
            return e;
        }
        // Summed in unsigned arithmetic, where overflow is defined: 4294967295 becomes -1 and
        // 4294967297 becomes 1.
        uint32_t value = 0;
        for (const size_t end = pos_ + length; pos_ < end; ++pos_)
            value = value * 10u + static_cast<uint32_t>(s_[pos_] - '0'); // wraps like int
        e->number = static_cast<int32_t>(value);
        return e;
    }
    // digits is the position after "$" or "0x". Beyond eight digits the highest ones are shifted
    // out, so $123456789 is 0x23456789, and $FFFFFFFF is -1. The node keeps its default op,
    // Number.
    NodePtr parseHex(size_t digits) {
        pos_ = digits;
        uint32_t value = 0;
        size_t count = 0;
        for (; pos_ < s_.size(); ++pos_, ++count) {
            const char c = s_[pos_];
            uint32_t d;
            if (c >= '0' && c <= '9')
                d = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<uint32_t>(c - 'A' + 10);
            else
                break;
            value = value * 16u + d;
        }
        if (count == 0) return fail("hexadecimal digits expected");
        auto e = std::make_shared<Expr>();
        e->number = static_cast<int32_t>(value);
        return e;
    }
    NodePtr parseText() {
        ++pos_; // the opening quote
        std::string text;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            if (kvotools::charLength(s_, pos_) == 2) { // a second byte is no escape nor quote
                text.append(s_, pos_, 2);
                pos_ += 2;
                continue;
            }
            char c = s_[pos_++];
            // After a backslash n and t become a line feed and a tab, and another character stands
            // for itself, so \" does not close the text. A backslash that ends the line is kept,
            // and the missing quote is then reported.
            if (c == '\\' && pos_ < s_.size()) {
                const char next = s_[pos_++];
                c = next == 'n' ? '\n' : next == 't' ? '\t' : next;
            }
            text += c;
        }
        if (pos_ >= s_.size()) return fail("closing '\"' missing");
        // The limit applies to the bytes after escapes are resolved: \n counts as one.
        if (text.size() > kMaxTextBytes) return fail(textTooLong());
        ++pos_;
        auto e = std::make_shared<Expr>();
        e->op = ExprOp::Text;
        e->text = std::move(text);
        return e;
    }
};

// Keeps the low 32 bits of a result computed in 64, where two ints cannot overflow: 2147483647 + 1
// gives -2147483648.
int32_t wrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

} // namespace

// error must be empty on entry, since fail() does not replace a message that is already there.
ExprPtr parseExpression(const std::string& text, size_t& pos, std::string& error,
                        VariableNames* names) {
    Parser parser(text, pos, error, names);
    return parser.parse();
}

namespace {

Value compareResult(bool holds) {
    return Value::ofInt(holds ? 1 : 0);
}

// Arithmetic gives a real but a comparison gives an int, which then decides the next operator: in
// (0.5 < 1) + 0.5 the left side is the int 1, the 0.5 is truncated to 0, and the result is 1.
Value applyReal(ExprOp op, double x, double y, std::string& error) {
    switch (op) {
    case ExprOp::Add:
        return Value::ofReal(x + y);
    case ExprOp::Subtract:
        return Value::ofReal(x - y);
    case ExprOp::Multiply:
        return Value::ofReal(x * y);
    case ExprOp::Divide:
        return Value::ofReal(x / y); // IEEE: inf, -inf or nan for a zero divisor
    case ExprOp::Remainder:
        return Value::ofReal(fmod(x, y));
    case ExprOp::Equal:
        return compareResult(x == y);
    case ExprOp::NotEqual:
        return compareResult(x != y);
    case ExprOp::Less:
        return compareResult(x < y);
    case ExprOp::LessEqual:
        return compareResult(x <= y);
    case ExprOp::Greater:
        return compareResult(x > y);
    case ExprOp::GreaterEqual:
        return compareResult(x >= y);
    default: // & and |
        error = "& and | need integers";
        return Value();
    }
}

// a is a text here, while b may be of any type. Only +, equality and inequality are defined for
// it.
Value applyText(ExprOp op, const Value& a, const Value& b, std::string& error) {
    if (op == ExprOp::Add) { // joins the right side's text
        if (b.isText()) {
            // Checked before the texts are joined; a result of exactly kMaxTextBytes is still
            // accepted.
            if (a.text.size() + b.text.size() > kMaxTextBytes) {
                error = textTooLong();
                return Value();
            }
            return Value::ofText(a.text + b.text);
        }
        return Value::ofText(a.text + valueText(b));
    }
    // A text does not equal a number, even one that is written the same: "1" == 1 gives 0 and "1"
    // != 1 gives 1. The outer comparison turns the result round for !=.
    if (op == ExprOp::Equal || op == ExprOp::NotEqual)
        return compareResult((op == ExprOp::Equal) == (b.isText() && a.text == b.text));
    error = "a number is needed here";
    return Value();
}

const Variable& unsetVariable() {
    static const Variable unset; // an int 0 of one element
    return unset;
}

// The indices are evaluated first, so an error in them is reported before one about the range.
// Only as many entries of the array are filled as there are arguments, and flatIndex gets that
// count.
Value element(const Expr& e, const Environment& env, std::string& error) {
    int32_t indices[kMaxDimensions];
    if (!evaluateIndices(e.arguments, env, indices, error)) return Value();
    const Variable* v = env.variable(e);
    const Variable& var = v ? *v : unsetVariable();
    size_t flat;
    if (!flatIndex(var, e.text, indices, static_cast<int>(e.arguments.size()), flat, error))
        return Value();
    return var.element(flat);
}

Value call(const Expr& e, const Environment& env, std::string& error) {
    // These functions ask about the variable itself, so their argument is looked up and not
    // evaluated; parseName has made sure that it is a Variable node.
    if (takesVariable(e.function)) {
        const Variable* v = env.variable(*e.arguments[0]);
        const Variable& var = v ? *v : unsetVariable();
        return Value::ofInt(var.sizes[sizeDimension(e.function)]);
    }
    Value arguments[3];
    for (size_t i = 0; i < e.arguments.size() && i < 3; ++i) {
        arguments[i] = evaluate(*e.arguments[i], env, error);
        if (!error.empty()) return Value();
    }
    return callFunction(e.function, arguments, error);
}

} // namespace

// The order of the tests carries the type rules. After the two text tests both sides are numbers,
// and after applyReal the left one is an int.
Value applyOperator(ExprOp op, const Value& a, const Value& b, bool divisionFaults,
                    std::string& error) {
    if (a.isText()) return applyText(op, a, b, error);
    if (b.isText()) { // a number on the left wants a number on the right
        if (op == ExprOp::Equal || op == ExprOp::NotEqual)
            return compareResult(op == ExprOp::NotEqual);
        error = "a number is needed here";
        return Value();
    }
    if (a.isReal()) return applyReal(op, a.real, b.isReal() ? b.real : b.number, error);
    // A real on the right is truncated before the test for zero, so 10 / 0.5 counts as a division
    // by zero. The 64-bit operands keep sums and products exact until wrap().
    const int64_t x = a.number, y = b.isReal() ? realToInt(b.real) : b.number;
    // Besides zero, INT32_MIN by -1 is refused, because 2147483648 does not fit in an int. When
    // divisionFaults is true both cases go on to the machine's division.
    if ((op == ExprOp::Divide || op == ExprOp::Remainder) && !divisionFaults &&
        (y == 0 || (x == INT32_MIN && y == -1))) {
        error = y == 0 ? "division by zero" : "division overflows";
        return Value();
    }
    Value result;
    switch (op) {
    case ExprOp::Add:
        result.number = wrap(x + y);
        break;
    case ExprOp::Subtract:
        result.number = wrap(x - y);
        break;
    case ExprOp::Multiply:
        result.number = wrap(x * y);
        break;
    case ExprOp::Divide:
        result.number = machineDivide(static_cast<int32_t>(x), static_cast<int32_t>(y));
        break;
    case ExprOp::Remainder:
        result.number = machineRemainder(static_cast<int32_t>(x), static_cast<int32_t>(y));
        break;
    case ExprOp::Equal:
        result.number = x == y;
        break;
    case ExprOp::NotEqual:
        result.number = x != y;
        break;
    case ExprOp::Less:
        result.number = x < y;
        break;
    case ExprOp::LessEqual:
        result.number = x <= y;
        break;
    case ExprOp::Greater:
        result.number = x > y;
        break;
    case ExprOp::GreaterEqual:
        result.number = x >= y;
        break;
    case ExprOp::And:
        result.number = wrap(x & y);
        break;
    case ExprOp::Or:
        result.number = wrap(x | y);
        break;
    default:
        break;
    }
    return result;
}

// out needs room for each index given, up to kMaxDimensions. After a failure its first entries may
// already have been overwritten.
bool evaluateIndices(const std::vector<ExprPtr>& indices, const Environment& env, int32_t* out,
                     std::string& error) {
    for (size_t k = 0; k < indices.size() && k < static_cast<size_t>(kMaxDimensions); ++k) {
        const Value i = evaluate(*indices[k], env, error);
        if (!error.empty()) return false;
        if (i.isText()) {
            error = "an index must be a number";
            return false;
        }
        out[k] = i.isReal() ? realToInt(i.real) : i.number;
    }
    return true;
}

Value evaluate(const Expr& e, const Environment& env, std::string& error) {
    switch (e.op) {
    case ExprOp::Number:
        return Value::ofInt(e.number);
    case ExprOp::Real:
        return Value::ofReal(e.real);
    case ExprOp::Text:
        return Value::ofText(e.text);
    case ExprOp::Variable: {
        const Variable* v = env.variable(e);
        // An unknown name is no error, and reading it does not create the variable.
        return v ? v->element(0) : Value();
    }
    case ExprOp::Element:
        return element(e, env, error);
    case ExprOp::Call:
        return call(e, env, error);
    case ExprOp::Counter:
        return Value::ofInt(env.counter());
    case ExprOp::Negate:
    case ExprOp::Not: {
        const Value a = evaluate(*e.left, env, error);
        if (!error.empty()) return Value();
        if (a.isText()) {
            error = "a number is needed here";
            return Value();
        }
        if (a.isReal())
            return e.op == ExprOp::Negate ? Value::ofReal(-a.real) : compareResult(a.real == 0);
        // Negated in 64 bits, since the opposite of -2147483648 does not fit in an int; wrap()
        // gives -2147483648 again.
        return Value::ofInt(e.op == ExprOp::Negate ? wrap(-static_cast<int64_t>(a.number))
                                                   : (a.number == 0 ? 1 : 0));
    }
    default:
        break;
    }
    // Only a Chain gets this far from the parser's trees. The error is tested at the top of each
    // pass, so a failed step keeps later operands from being evaluated, and the caller finds the
    // last step's error. 10-4-3 goes from 10 to 6 to 3.
    Value result = evaluate(*e.left, env, error);
    for (const ExprStep& step : e.steps) {
        if (!error.empty()) return result;
        const Value right = evaluate(*step.right, env, error);
        if (!error.empty()) return result;
        result = applyOperator(step.op, result, right, env.divisionFaults(), error);
    }
    return result;
}

} // namespace kvorun
