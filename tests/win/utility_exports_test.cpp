// The two exports that need no channel: the version constant and the system colour.
#include <gtest/gtest.h>
#include <windows.h>

#include "kvo_library.h"

using kvotest::KvoLibrary;

namespace {

TEST(Utilities, VersionIsMinus220WhateverTheSlots) {
    KvoLibrary lib;
    EXPECT_EQ(KVO_VERSION, lib.KVODebugGetVer(0, 0, 0, 0));
    EXPECT_EQ(KVO_VERSION, lib.KVODebugGetVer(-1, 12345, INT32_MIN, 0x7FFFFFFF));
}

TEST(Utilities, SystemColourIsThePlatformsAnswer) {
    KvoLibrary lib;
    const int indexes[] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE, 12345, -7};
    for (int index : indexes) {
        int32_t colour = 0x5A5A5A5A;
        EXPECT_EQ(KVO_OK, lib.GetSystemColor(&colour, index, 77, 88));
        EXPECT_EQ(static_cast<int32_t>(GetSysColor(index)), colour) << "index " << index;
    }
}

} // namespace
