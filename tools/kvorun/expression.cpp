#include "expression.h"

#include "common/text.h"
#include "machine_divide.h"

namespace kvorun {

bool isNameStart(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '@' || u >= 0x80;
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}

namespace {

using kvotools::lowerAscii;

using NodePtr = std::shared_ptr<Expr>; // a node the parser still builds

class Parser {
  public:
    Parser(const std::string& text, size_t& pos, std::string& error)
        : s_(text), pos_(pos), error_(error) {}

    NodePtr parse() { return parseOr(); }

  private:
    const std::string& s_;
    size_t& pos_;
    std::string& error_;
    int nesting_ = 0; // parentheses and signs the parser is inside: its own recursion depth

    // The parser recurses once per parenthesis and per sign; a bound keeps a hostile line
    // from overflowing the stack. Chains of binary operators are loops, not recursion.
    bool enter() {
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
    bool at(const char* token) {
        skipBlanks();
        return s_.compare(pos_, std::char_traits<char>::length(token), token) == 0;
    }
    bool take(const char* token) {
        if (!at(token)) return false;
        pos_ += std::char_traits<char>::length(token);
        return true;
    }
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
            auto chain = std::make_shared<Expr>();
            chain->op = ExprOp::Chain;
            chain->left = std::move(left);
            left = std::move(chain);
        }
        left->steps.push_back({op, std::move(right)});
        return left;
    }
    NodePtr fail(const std::string& message) {
        if (error_.empty()) error_ = message;
        return nullptr;
    }

    NodePtr parseOr() {
        NodePtr left = parseAnd();
        while (left && (at("|") && !at("||") ? take("|") : take("||"))) {
            NodePtr right = parseAnd();
            if (!right) return nullptr;
            left = node(ExprOp::Or, left, right);
        }
        return left;
    }
    NodePtr parseAnd() {
        NodePtr left = parseCompare();
        while (left && (take("&&") || take("&"))) {
            NodePtr right = parseCompare();
            if (!right) return nullptr;
            left = node(ExprOp::And, left, right);
        }
        return left;
    }
    NodePtr parseCompare() {
        NodePtr left = parseSum();
        while (left) {
            ExprOp op;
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
        if (take("-"))
            op = ExprOp::Negate;
        else if (at("!") && !at("!=")) {
            ++pos_;
            op = ExprOp::Not;
        } else
            return parsePrimary();
        if (!enter()) return nullptr;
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
            return inner;
        }
        if (c == '"') return parseText();
        if (c >= '0' && c <= '9') return parseNumber();
        if (c == '$') return parseHex(pos_ + 1);
        if (isNameStart(c)) {
            const size_t start = pos_;
            while (pos_ < s_.size() && isNameChar(s_[pos_]))
                ++pos_;
            auto e = std::make_shared<Expr>();
            e->text = lowerAscii(s_.substr(start, pos_ - start));
            e->op = e->text == "cnt" ? ExprOp::Counter : ExprOp::Variable;
            return e;
        }
        return fail(std::string("unexpected '") + c + "' in expression");
    }
    NodePtr parseNumber() {
        if (s_.compare(pos_, 2, "0x") == 0 || s_.compare(pos_, 2, "0X") == 0)
            return parseHex(pos_ + 2);
        uint32_t value = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9')
            value = value * 10u + static_cast<uint32_t>(s_[pos_++] - '0'); // wraps like int
        auto e = std::make_shared<Expr>();
        e->number = static_cast<int32_t>(value);
        return e;
    }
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
            char c = s_[pos_++];
            if (c == '\\' && pos_ < s_.size()) {
                const char next = s_[pos_++];
                c = next == 'n' ? '\n' : next == 't' ? '\t' : next;
            }
            text += c;
        }
        if (pos_ >= s_.size()) return fail("closing '\"' missing");
        ++pos_;
        auto e = std::make_shared<Expr>();
        e->op = ExprOp::Text;
        e->text = std::move(text);
        return e;
    }
};

int32_t wrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

std::string toText(const Value& v) {
    return v.isText ? v.text : std::to_string(v.number);
}

} // namespace

ExprPtr parseExpression(const std::string& text, size_t& pos, std::string& error) {
    Parser parser(text, pos, error);
    return parser.parse();
}

namespace {

// One binary operator applied to two values; a type mismatch sets error, and so does a
// refused division that is not to fault.
Value apply(ExprOp op, const Value& a, const Value& b, bool divisionFaults, std::string& error) {
    Value result;
    if (op == ExprOp::Add && (a.isText || b.isText)) { // joins text and numbers
        result.isText = true;
        result.text = toText(a) + toText(b);
        return result;
    }
    if (a.isText || b.isText) {
        if (op == ExprOp::Equal || op == ExprOp::NotEqual) {
            const bool same = a.isText == b.isText && toText(a) == toText(b);
            result.number = (op == ExprOp::Equal) == same ? 1 : 0;
        } else {
            error = "a number is needed here";
        }
        return result;
    }
    const int64_t x = a.number, y = b.number;
    if ((op == ExprOp::Divide || op == ExprOp::Remainder) && !divisionFaults &&
        (y == 0 || (x == INT32_MIN && y == -1))) {
        error = y == 0 ? "division by zero" : "division overflows";
        return result;
    }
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
        result.number = machineDivide(a.number, b.number);
        break;
    case ExprOp::Remainder:
        result.number = machineRemainder(a.number, b.number);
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

} // namespace

Value evaluate(const Expr& e, const Environment& env, std::string& error) {
    Value result;
    switch (e.op) {
    case ExprOp::Number:
        result.number = e.number;
        return result;
    case ExprOp::Text:
        result.isText = true;
        result.text = e.text;
        return result;
    case ExprOp::Variable:
        result.number = env.variable(e.text);
        return result;
    case ExprOp::Counter:
        result.number = env.counter();
        return result;
    case ExprOp::Negate:
    case ExprOp::Not: {
        const Value a = evaluate(*e.left, env, error);
        if (a.isText) error = "a number is needed here";
        result.number = e.op == ExprOp::Negate ? wrap(-static_cast<int64_t>(a.number))
                                               : (a.number == 0 ? 1 : 0);
        return result;
    }
    default:
        break;
    }
    result = evaluate(*e.left, env, error);
    for (const ExprStep& step : e.steps)
        result =
            apply(step.op, result, evaluate(*step.right, env, error), env.divisionFaults(), error);
    return result;
}

} // namespace kvorun
