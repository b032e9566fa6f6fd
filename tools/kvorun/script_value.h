// The values of the script language: a 32-bit integer, a real (double) or a text (bytes in
// the ANSI code page), how each is written as text, and the conversions between them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace kvorun {

enum class ValueType : uint8_t { Int, Real, Text };

// A text holds at most this many bytes (16 MiB): a join or a conversion that would make a
// longer one is an error, so that a script doubling a text in a loop stops with a message
// instead of exhausting memory.
constexpr size_t kMaxTextBytes = size_t{16} << 20;
std::string textTooLong(); // the error that says so

struct Value {
    ValueType type = ValueType::Int;
    int32_t number = 0; // an Int's
    double real = 0;    // a Real's
    std::string text;   // a Text's

    bool isText() const { return type == ValueType::Text; }
    bool isReal() const { return type == ValueType::Real; }

    static Value ofInt(int32_t n) {
        Value v;
        v.number = n;
        return v;
    }
    static Value ofReal(double r) {
        Value v;
        v.type = ValueType::Real;
        v.real = r;
        return v;
    }
    static Value ofText(std::string t) {
        Value v;
        v.type = ValueType::Text;
        v.text = std::move(t);
        return v;
    }
};

// The type's word, as a front-end is told it: "int", "double", "str".
const char* typeWord(ValueType type);

// A real as the language prints it: fixed notation with six decimals, as C's "%f" writes it
// ("1.500000", "0.300000" for 0.1 + 0.2, "-0.000000"); "inf", "-inf" and "nan" otherwise.
std::string realText(double r);

// A value as mes prints it and as + joins it to a text.
std::string valueText(const Value& v);

// A real truncated toward zero; NaN and reals outside the int range give -2147483648, the
// value the processor's conversion gives them.
int32_t realToInt(double r);

// The number a text starts with, after blanks: an optional sign and decimal digits ("12ab"
// is 12, "ab" is 0; more digits than an int holds wrap around as the language's constants
// do). A real stops at its point: int("1.9") is 1.
int32_t textToInt(const std::string& text);

// The real a text starts with, after blanks: an optional sign, digits, a point and digits, an
// exponent ("1.5e3"); 0 when it starts with none.
double textToReal(const std::string& text);

// The length of the real constant at text[pos] (digits, optional point and digits, optional
// exponent; at least one digit), or 0 when none starts there; isReal says whether it has a
// point or an exponent, that is, whether it is a real rather than an integer.
size_t scanDecimal(const std::string& text, size_t pos, bool& isReal);

// The real of the text's bytes [pos, pos + length) that scanDecimal measured.
double decimalValue(const std::string& text, size_t pos, size_t length);

} // namespace kvorun
