/*
 * Turns the text of a hit condition into a kind and a count, and tests a hit's number against
 * them. parseHitCondition strips the outer blanks, finds the operator, reads the number, and fills
 * the condition only when the whole text fits a form. stops works from that condition and the
 * number it is given, so counting the hits is the caller's part.
 */
#include "common/hit_condition.h"

#include "common/text.h"

namespace kvodbg {

bool HitCondition::stops(long hit) const {
    switch (kind) {
    case Kind::Always:
        return true;
    case Kind::AtLeast:
    case Kind::GreaterEqual:
        return hit >= count;
    case Kind::Equal:
        return hit == count;
    case Kind::Greater:
        return hit > count;
    case Kind::Less:
        return hit < count;
    case Kind::LessEqual:
        return hit <= count;
    case Kind::Every:
        // The count is tested first because hit % 0 is undefined. The parser refuses "%0", but a
        // HitCondition filled in by hand may hold it.
        return count > 0 && hit % count == 0;
    }
    return true;
}

bool parseHitCondition(const std::string& text, HitCondition& condition, std::string& error) {
    size_t i = 0, end = text.size();
    while (i < end && kvotools::isBlank(text[i]))
        ++i;
    while (end > i && kvotools::isBlank(text[end - 1]))
        --end;
    // Reset before anything is checked, so a refused text leaves Always behind and not the
    // previous condition.
    condition = HitCondition{};
    if (i == end) return true;
    static const struct {
        const char* op;
        HitCondition::Kind kind;
    } ops[] = {// longer operators first, so ">=" is not read as ">"
               {"==", HitCondition::Kind::Equal},     {">=", HitCondition::Kind::GreaterEqual},
               {"<=", HitCondition::Kind::LessEqual}, {">", HitCondition::Kind::Greater},
               {"<", HitCondition::Kind::Less},       {"%", HitCondition::Kind::Every},
               {"", HitCondition::Kind::AtLeast}};
    for (const auto& o : ops) {
        const std::string op = o.op;
        if (text.compare(i, op.size(), op) != 0) continue;
        size_t j = i + op.size();
        while (j < end && kvotools::isBlank(text[j]))
            ++j;
        long value = 0;
        size_t digits = 0;
        for (; j < end && text[j] >= '0' && text[j] <= '9'; ++j, ++digits) {
            // Stopping above 100000000 keeps value at 1000000009 at most, within a 32-bit long.
            // The digits left over make j != end, so the text is refused.
            if (value > 100000000) break;
            value = value * 10 + (text[j] - '0');
        }
        if (digits == 0 || j != end || (o.kind == HitCondition::Kind::Every && value == 0)) break;
        condition.kind = o.kind;
        condition.count = value;
        return true;
    }
    error =
        "the hit condition '" + text.substr(0, 40) + "' is none of N, ==N, >N, >=N, <N, <=N, %N";
    return false;
}

} // namespace kvodbg
