/*
 * Checks the filter that decides from a message's code and target window whether it passes. Codes
 * 0x100 to 0x108 are dropped whatever the window. The click codes 0x201 to 0x209, 0xA1 to 0xA9 and
 * 0x21 pass only if the target is the debug window or its parent is; the other codes tried here
 * pass. The filter learns the parent through a callback, which parentOf plays over a fixed window
 * tree, counting its calls in the Tree passed as context.
 */
#include <gtest/gtest.h>

#include <stdint.h>

#include "channel/message_filter.h"

namespace {

using kvo::WindowValue;

// A small window tree: the debug window with a direct child (its list box), a child of
// that child, a pop-up it owns, and a foreign top-level window.
constexpr WindowValue kDebug = 0x1000;
constexpr WindowValue kChild = 0x1010;
constexpr WindowValue kGrandchild = 0x1020;
// Its parent lookup gives the owner, as GetParent does on Windows for an owned pop-up, so the
// filter sees it just like a direct child.
constexpr WindowValue kOwnedPopup = 0x1030;
constexpr WindowValue kForeign = 0x2000;
constexpr WindowValue kNoWindow = 0;

struct Tree {
    int asked = 0;
};

// Answers one level only: kGrandchild yields kChild, not kDebug, which is why clicks on it are
// dropped. Windows without a parent, and kNoWindow, yield 0.
WindowValue parentOf(WindowValue window, void* context) {
    ++static_cast<Tree*>(context)->asked;
    switch (window) {
    case kChild:
        return kDebug;
    case kGrandchild:
        return kChild;
    case kOwnedPopup:
        return kDebug;
    default:
        return 0;
    }
}

// Uses a new Tree for each call and discards the count; a test that needs the count calls
// messagePasses directly.
bool passes(uint32_t code, WindowValue window, WindowValue debugWindow = kDebug) {
    Tree tree;
    return kvo::messagePasses(code, window, debugWindow, parentOf, &tree);
}

struct Case {
    uint32_t code;
    WindowValue window;
    bool passes;
};

TEST(MessageFilter, KeyRangeIsDroppedForEveryWindowButNot0x109) {
    const WindowValue windows[] = {kDebug, kChild, kGrandchild, kOwnedPopup, kForeign, kNoWindow};
    for (WindowValue w : windows) {
        for (uint32_t code = 0x100; code <= 0x108; ++code)
            EXPECT_FALSE(passes(code, w)) << std::hex << "code " << code << " window " << w;
        // 0xFF and 0x109 lie just outside the range, so a bound that is off by one at either end
        // fails here.
        EXPECT_TRUE(passes(0xFF, w)) << std::hex << "window " << w;
        EXPECT_TRUE(passes(0x109, w)) << std::hex << "window " << w;
    }
}

TEST(MessageFilter, ClicksReachOnlyTheDebugWindowItsChildrenAndOwnedPopups) {
    // Paired by index with clickPasses, so both arrays must change together. The order differs
    // from the other tests: the three windows that pass come first.
    const WindowValue windows[] = {kDebug, kChild, kOwnedPopup, kGrandchild, kForeign, kNoWindow};
    const bool clickPasses[] = {true, true, true, false, false, false};
    for (size_t i = 0; i < sizeof windows / sizeof windows[0]; ++i) {
        for (uint32_t code = 0x201; code <= 0x209; ++code)
            EXPECT_EQ(clickPasses[i], passes(code, windows[i]))
                << std::hex << "code " << code << " window " << windows[i];
        for (uint32_t code = 0xA1; code <= 0xA9; ++code)
            EXPECT_EQ(clickPasses[i], passes(code, windows[i]))
                << std::hex << "code " << code << " window " << windows[i];
        EXPECT_EQ(clickPasses[i], passes(0x21, windows[i])) << std::hex << windows[i];
    }
}

TEST(MessageFilter, CodesBesideTheClickRangesPassForEveryWindow) {
    // Move, wheel, extra buttons, the neighbours of each range, paint, timer, quit.
    const uint32_t codes[] = {0x200, 0x20A, 0x20B, 0x20C, 0x20D, 0xA0, 0xAA,
                              0x20,  0x22,  0x0F,  0x113, 0x12,  0x0,  0x400};
    const WindowValue windows[] = {kDebug, kChild, kGrandchild, kOwnedPopup, kForeign, kNoWindow};
    for (uint32_t code : codes)
        for (WindowValue w : windows)
            EXPECT_TRUE(passes(code, w)) << std::hex << "code " << code << " window " << w;
}

TEST(MessageFilter, WithNoDebugWindowTopLevelWindowsAndWindowlessMessagesCountAsOwn) {
    // The null debug window equals a message without window and the null parent of a
    // top-level window; only children and owned pop-ups are then foreign.
    const Case cases[] = {
        {0x201, kNoWindow, true},    {0x201, kForeign, true},     {0x201, kDebug, true},
        {0xA1, kForeign, true},      {0x21, kNoWindow, true},     {0x201, kChild, false},
        {0x201, kOwnedPopup, false}, {0x201, kGrandchild, false}, {0x100, kNoWindow, false},
        {0x200, kChild, true},
    };
    // With debug window 0, kDebug passes because its own parent is 0, while kChild is dropped
    // because its parent 0x1000 is not 0. Code 0x100 is still dropped, and 0x200 passes even for
    // kChild because it lies outside the click ranges.
    for (const Case& c : cases)
        EXPECT_EQ(c.passes, passes(c.code, c.window, 0))
            << std::hex << "code " << c.code << " window " << c.window;
}

TEST(MessageFilter, ParentIsAskedOnlyWhenTheAnswerMatters) {
    Tree tree;
    // The first call is settled by the code alone and the second by the window being the debug
    // window itself, so neither needs the parent.
    EXPECT_FALSE(kvo::messagePasses(0x100, kChild, kDebug, parentOf, &tree));
    EXPECT_TRUE(kvo::messagePasses(0x201, kDebug, kDebug, parentOf, &tree));
    EXPECT_EQ(0, tree.asked);
    // The same Tree serves all three calls, so a count of 1 means this call made the only lookup.
    EXPECT_TRUE(kvo::messagePasses(0x201, kChild, kDebug, parentOf, &tree));
    EXPECT_EQ(1, tree.asked);
}

} // namespace
