#include "script_value.h"

#include <math.h>

#include <charconv>

namespace kvorun {

const char* typeWord(ValueType type) {
    switch (type) {
    case ValueType::Real:
        return "double";
    case ValueType::Text:
        return "str";
    default:
        return "int";
    }
}

std::string textTooLong() {
    return "a text longer than " + std::to_string(kMaxTextBytes) + " bytes";
}

std::string realText(double r) {
    if (isnan(r)) return "nan";
    if (isinf(r)) return r < 0 ? "-inf" : "inf";
    // to_chars rounds exactly as printf does and needs no locale; the largest double in
    // fixed notation is 309 digits, a point and six decimals.
    char buffer[400];
    const std::to_chars_result end =
        std::to_chars(buffer, buffer + sizeof buffer, r, std::chars_format::fixed, 6);
    return std::string(buffer, end.ptr);
}

std::string valueText(const Value& v) {
    switch (v.type) {
    case ValueType::Real:
        return realText(v.real);
    case ValueType::Text:
        return v.text;
    default:
        return std::to_string(v.number);
    }
}

int32_t realToInt(double r) {
    // Written as a range test that NaN fails, so that the cast is never undefined.
    if (!(r > -2147483649.0 && r < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(r);
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

size_t afterBlanks(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return i;
}

} // namespace

int32_t textToInt(const std::string& text) {
    size_t i = afterBlanks(text);
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    uint32_t value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

size_t scanDecimal(const std::string& text, size_t pos, bool& isReal) {
    isReal = false;
    size_t i = pos, digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.') {
        size_t fraction = i + 1;
        while (fraction < text.size() && isDigit(text[fraction]))
            ++fraction;
        digits += fraction - i - 1;
        if (digits == 0) return 0; // a lone point
        isReal = true;
        i = fraction;
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < text.size() && isDigit(text[e])) { // "1else" is 1 and a word, not an exponent
            while (e < text.size() && isDigit(text[e]))
                ++e;
            isReal = true;
            i = e;
        }
    }
    return i - pos;
}

double decimalValue(const std::string& text, size_t pos, size_t length) {
    double value = 0;
    // from_chars reads the decimal form exactly and locale-free. A value out of the double's
    // range leaves value alone: it is made infinite when its first significant digit stands
    // above the point, 0 when below (nothing between the two is out of range).
    const char* const begin = text.data() + pos;
    const char* const end = begin + length;
    if (std::from_chars(begin, end, value).ec != std::errc::result_out_of_range) return value;
    long integerDigits = 0, firstSignificant = -1, digitIndex = 0, exponent = 0;
    bool inInteger = true;
    const char* p = begin;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            inInteger = false;
            continue;
        }
        if (inInteger) ++integerDigits;
        if (firstSignificant < 0 && *p != '0') firstSignificant = digitIndex;
        ++digitIndex;
    }
    if (p < end) {
        const bool negative = p[1] == '-';
        for (p += (p[1] == '-' || p[1] == '+') ? 2 : 1; p < end; ++p)
            exponent = exponent < 100000 ? exponent * 10 + (*p - '0') : exponent;
        if (negative) exponent = -exponent;
    }
    return integerDigits - 1 - firstSignificant + exponent > 0 ? HUGE_VAL : 0.0;
}

double textToReal(const std::string& text) {
    size_t i = afterBlanks(text);
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    bool isReal;
    const size_t length = scanDecimal(text, i, isReal);
    const double value = length ? decimalValue(text, i, length) : 0.0;
    return negative ? -value : value;
}

} // namespace kvorun
