/*
 * Checks that the running test program reads the version strings of its own build. The build's
 * version is padded to four dot-separated parts, named entries are read back, and an unknown or
 * empty key gives an empty string.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/MyMethods.h"

// This program is built with a version block of its own (tests/common/CMakeLists.txt).
TEST(GetVersionInfoString, ReadsTheRunningProgramsStringTable) {
    std::string expected = TERVIO_TEST_VERSION;
    for (auto dots = std::count(expected.begin(), expected.end(), '.'); dots < 3; ++dots) expected += ".0";
    EXPECT_EQ(MyMethods::GetProgramVersion(), expected);
    EXPECT_EQ(MyMethods::GetVersionInfoString("CompanyName"), "Dalvek");
    EXPECT_EQ(MyMethods::GetVersionInfoString("OriginalFilename"), "common_test_programversion");
    EXPECT_EQ(MyMethods::GetVersionInfoString("NoSuchKey"), "");
    EXPECT_EQ(MyMethods::GetVersionInfoString(""), "");
}
