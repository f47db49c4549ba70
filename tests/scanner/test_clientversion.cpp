#include <gtest/gtest.h>

#include <algorithm>

#include "platform/VersionInfo.h"
#include "scanner/Scanner.h"

// This program is built with a version block of its own (tests/scanner/CMakeLists.txt); the numbers are the
// project's, with the missing ones 0.
TEST(EnvelopeVersions, ClientThreeNumbersLoaderControlFour) {
    std::string four = TERVIO_TEST_VERSION;
    for (auto dots = std::count(four.begin(), four.end(), '.'); dots < 3; ++dots) four += ".0";
    TScanner scanner;
    scanner.SetLoadDllFileName(platform::RunningProgramPath());
    EXPECT_EQ(scanner.GetLoadDllVersion(), four);
    EXPECT_EQ(scanner.GetClientVersion(), four.substr(0, four.rfind('.')));
}
