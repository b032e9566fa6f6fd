/*
 * Turns a host's value into display text and into a yes or no for a breakpoint condition.
 * conditionVerdict sits on top: it passes on a failed evaluation's message, or lets conditionHolds
 * judge the value, whose own error texts quote arrays and strings through shownValue.
 */
#include "kvodbg/value_text.h"

#include <stdlib.h>

namespace kvodbg {

std::string arrayText(const std::string& type, const std::string& dims) {
    return type + "(" + dims + ")";
}

std::string shownValue(const InspectValue& value, unsigned codePage) {
    if (value.isArray()) return arrayText(value.type, value.dims);
    if (value.type != "str") return value.value;
    std::string shown = "\"";
    const std::string& text = value.value;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (kvotools::charLength(text, i, codePage) == 2) { // "\x95\x5c" stays as it is
            // Both bytes are copied at once; i++ here and the loop's ++i together pass them, so a
            // second byte of 0x5c is never taken for a backslash and doubled.
            shown.append(text, i++, 2);
            continue;
        }
        switch (c) {
        case '"':
            shown += "\\\"";
            break;
        case '\\':
            shown += "\\\\";
            break;
        case '\n':
            shown += "\\n";
            break;
        case '\t':
            shown += "\\t";
            break;
        default:
            shown += c;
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
    // The whole text must be a number: "12x" leaves end at the x and is refused, while "0.0"
    // parses fully and gives a condition that does not hold.
    if (value.value.empty() || end == text || *end != '\0') {
        error = "its value '" + value.value + "' is not a number";
        return false;
    }
    holds = number != 0;
    return true;
}

// holds is read only after conditionHolds succeeds, since a failure leaves it unset and fills
// v.error instead.
ConditionVerdict conditionVerdict(const InspectResult<InspectValue>& evaluated, unsigned codePage) {
    ConditionVerdict v;
    bool holds = false;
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
