/*
 * Turns the host's values into text for display and into verdicts on conditions. Output is built
 * byte by byte, with appendShown escaping control bytes, and shownValue adds the quotes and knows
 * two-byte characters. conditionVerdict relies on conditionHolds, which uses the same display
 * functions to quote a refused value in its error.
 */
#include "kvodbg/values/value_text.h"

#include <stdlib.h>

namespace kvodbg {

namespace {

// Takes an unsigned char: as a negative char, a byte from 0x80 up would count as below 0x20.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Appends one byte of a text, a control byte escaped.
void appendShown(std::string& out, unsigned char c) {
    if (!isControl(c)) {
        out += static_cast<char>(c);
    } else if (c == '\n') {
        out += "\\n";
    } else if (c == '\t') {
        out += "\\t";
    } else {
        // Three digits from the top bits down: DEL, 0x7F, gives 1, 7 and 7, so "\177".
        const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                              static_cast<char>('0' + ((c >> 3) & 7)),
                              static_cast<char>('0' + (c & 7))};
        out.append(octal, sizeof octal);
    }
}

bool plain(const std::string& text) {
    for (unsigned char c : text)
        if (isControl(c)) return false;
    return true;
}

} // namespace

bool shownAsIs(const std::string& text) {
    return plain(text);
}

std::string shownText(const std::string& text) {
    // Text without control bytes is returned unchanged; a backslash in it is not doubled, as only
    // shownValue does that.
    if (plain(text)) return text;
    std::string shown;
    shown.reserve(text.size() + 8);
    for (unsigned char c : text)
        appendShown(shown, c);
    return shown;
}

std::string arrayText(const std::string& type, const std::string& dims) {
    return shownText(type) + "(" + dims + ")";
}

std::string shownValue(const InspectValue& value, unsigned codePage) {
    if (value.isArray()) return arrayText(value.type, value.dims);
    if (value.type != "str") return shownText(value.value);
    const std::string& text = value.value;
    std::string shown = "\"";
    shown.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A character of two bytes, whatever its second is ("\x95\x5c" stays as it is; a
        // second byte is never a control byte, so none passes here unescaped).
        if (kvotools::charLength(text, i, codePage) == 2 &&
            !isControl(static_cast<unsigned char>(text[i + 1]))) {
            shown.append(text, i, 2);
            // Steps over the second byte, which could equal a backslash and would otherwise be
            // escaped, splitting the character.
            ++i;
        } else if (c == '"' || c == '\\') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else {
            appendShown(shown, c);
        }
    }
    return shown + "\"";
}

bool conditionHolds(const InspectValue& value, bool& holds, std::string& error, unsigned codePage) {
    if (value.isArray()) {
        error = "its value is the array " + shownValue(value, codePage) + ", not a number";
        return false;
    }
    if (value.type == "str") {
        error = "its value is the text " + shownValue(value, codePage) + ", not a number";
        return false;
    }
    const char* text = value.value.c_str();
    char* end = nullptr;
    const double number = strtod(text, &end);
    // strtod stops at the first character it cannot use, so "12abc" leaves end on "a" and is
    // refused.
    if (value.value.empty() || end == text || *end != '\0') {
        error = "its value '" + shownText(value.value) + "' is not a number";
        return false;
    }
    holds = number != 0;
    return true;
}

ConditionVerdict conditionVerdict(const InspectResult<InspectValue>& evaluated, unsigned codePage) {
    ConditionVerdict v;
    bool holds = false;
    // Cut is not ok either: a value that came only in part is never tested as a number.
    if (!evaluated.ok()) {
        v.kind = ConditionVerdict::Kind::Error;
        v.error = evaluated.message;
    } else if (!conditionHolds(evaluated.value, holds, v.error, codePage)) {
        v.kind = ConditionVerdict::Kind::Error;
    } else {
        v.kind = holds ? ConditionVerdict::Kind::Holds : ConditionVerdict::Kind::DoesNotHold;
    }
    return v;
}

} // namespace kvodbg
