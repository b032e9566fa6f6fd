// A breakpoint's hit condition as editors write it: "N" (from the Nth hit on), "==N", ">N",
// ">=N", "<N", "<=N", "%N" (every Nth hit). Blanks around the parts are allowed.
#pragma once

#include <string>

namespace kvodbg {

struct HitCondition {
    enum class Kind { Always, AtLeast, Equal, Greater, GreaterEqual, Less, LessEqual, Every };
    Kind kind = Kind::Always;
    long count = 0;

    // Whether the hit numbered `hit` (counting from 1) stops.
    bool stops(long hit) const;
};

// An empty text is Always. False, with error set, for a text that is none of the forms.
bool parseHitCondition(const std::string& text, HitCondition& condition, std::string& error);

} // namespace kvodbg
