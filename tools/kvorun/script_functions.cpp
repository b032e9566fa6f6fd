/*
 * Evaluates the script language's built-in functions on values that are already computed. A name
 * is found in a fixed table, and callFunction then switches on its enum value, indexing the
 * arguments without checking how many there are. A wrong type sets error and returns a default
 * Value, so a caller has to look at error and not at the result. The array sizes have table
 * entries only: their result comes from the variable, not from here.
 */
#include "script_functions.h"

#include <math.h>

#include "common/text.h"

namespace kvorun {

const FunctionInfo* findFunction(const std::string& name) {
    static const FunctionInfo kFunctions[] = {
        {"strlen", Function::Strlen, 1},   {"strmid", Function::Strmid, 3},
        {"instr", Function::Instr, 3},     {"int", Function::Int, 1},
        {"double", Function::Double, 1},   {"str", Function::Str, 1},
        {"abs", Function::Abs, 1},         {"limit", Function::Limit, 3},
        {"length", Function::Length, 1},   {"length2", Function::Length2, 1},
        {"length3", Function::Length3, 1}, {"length4", Function::Length4, 1},
    };
    for (const FunctionInfo& f : kFunctions)
        if (name == f.name) return &f;
    return nullptr;
}

namespace {

bool needText(const Value& v, std::string& error) {
    if (v.isText()) return true;
    error = "a text is needed here";
    return false;
}

bool needNumber(const Value& v, std::string& error) {
    if (!v.isText()) return true;
    error = "a number is needed here";
    return false;
}

// A number argument that counts bytes or names a place: a real is truncated.
bool intArgument(const Value& v, int32_t& out, std::string& error) {
    if (!needNumber(v, error)) return false;
    out = v.isReal() ? realToInt(v.real) : v.number;
    return true;
}

Value strmid(const std::string& text, int32_t start, int32_t count) {
    const int64_t size = static_cast<int64_t>(text.size());
    // A start of -1 is let through because it selects the tail. A start equal to the size is
    // already outside, so an empty text gives "" for every start.
    if (count <= 0 || start < -1 || start >= size) return Value::ofText("");
    int64_t from = start, n = count;
    if (start == -1) { // the last count bytes
        n = n < size ? n : size;
        from = size - n;
    }
    // Clips to what is left: strmid("hello", 3, 10) has from 3 and size 5, so n becomes 2 and the
    // result is "lo". With start -1 and count 3, from is 2 and the result is "llo".
    n = n < size - from ? n : size - from;
    return Value::ofText(text.substr(static_cast<size_t>(from), static_cast<size_t>(n)));
}

// Only where a character starts: the second byte of a two-byte character is never a
// match's first (instr("\x95\x5c", 0, "\\") finds nothing).
Value instr(const std::string& text, int32_t start, const std::string& part) {
    // A start equal to the size is allowed, since an empty part can still be found at the very
    // end.
    if (start < 0 || static_cast<size_t>(start) > text.size()) return Value::ofInt(-1);
    size_t character = 0; // the character start at or after which the next match may lie
    for (size_t at = text.find(part, static_cast<size_t>(start)); at != std::string::npos;
         at = text.find(part, at + 1)) {
        // The walk begins at 0 and not at start, because whether a byte begins a character depends
        // on the bytes before it. It only moves forward, so rejected matches do not make it start
        // again.
        while (character < at)
            character += kvotools::charLength(text, character);
        if (character == at) return Value::ofInt(static_cast<int32_t>(at));
    }
    return Value::ofInt(-1);
}

Value limit(const Value& x, const Value& low, const Value& high, std::string& error) {
    if (!needNumber(x, error) || !needNumber(low, error) || !needNumber(high, error))
        return Value();
    if (x.isReal()) { // the left operand's type decides, as in arithmetic
        const double lo = low.isReal() ? low.real : low.number;
        const double hi = high.isReal() ? high.real : high.number;
        double r = x.real < lo ? lo : x.real;
        r = r > hi ? hi : r;
        return Value::ofReal(r);
    }
    const int32_t lo = low.isReal() ? realToInt(low.real) : low.number;
    const int32_t hi = high.isReal() ? realToInt(high.real) : high.number;
    int32_t n = x.number < lo ? lo : x.number;
    // The upper bound is applied last and wins when the bounds are crossed: limit(5, 10, 3) goes
    // to 10, then to 3.
    n = n > hi ? hi : n;
    return Value::ofInt(n);
}

} // namespace

Value callFunction(Function f, Value* a, std::string& error) {
    int32_t n1 = 0, n2 = 0;
    switch (f) {
    case Function::Strlen:
        if (!needText(a[0], error)) return Value();
        // Counts bytes, so a two-byte character adds 2, in step with the byte offsets of strmid
        // and instr.
        return Value::ofInt(static_cast<int32_t>(a[0].text.size()));
    case Function::Strmid:
        if (!needText(a[0], error) || !intArgument(a[1], n1, error) ||
            !intArgument(a[2], n2, error))
            return Value();
        return strmid(a[0].text, n1, n2);
    case Function::Instr:
        if (!needText(a[0], error) || !intArgument(a[1], n1, error) || !needText(a[2], error))
            return Value();
        return instr(a[0].text, n1, a[2].text);
    case Function::Int:
        if (a[0].isText()) return Value::ofInt(textToInt(a[0].text));
        return Value::ofInt(a[0].isReal() ? realToInt(a[0].real) : a[0].number);
    case Function::Double:
        if (a[0].isText()) return Value::ofReal(textToReal(a[0].text));
        return Value::ofReal(a[0].isReal() ? a[0].real : a[0].number);
    case Function::Str:
        return Value::ofText(valueText(a[0]));
    case Function::Abs:
        if (!needNumber(a[0], error)) return Value();
        if (a[0].isReal()) return Value::ofReal(fabs(a[0].real));
        // As the processor negates: abs(-2147483648) stays -2147483648.
        return Value::ofInt(a[0].number < 0
                                ? static_cast<int32_t>(0u - static_cast<uint32_t>(a[0].number))
                                : a[0].number);
    case Function::Limit:
        return limit(a[0], a[1], a[2], error);
    default: // length...: the expression gives the variable's size itself
        return Value();
    }
}

} // namespace kvorun
