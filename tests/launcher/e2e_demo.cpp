// The demo as a new user meets it, on a virtual display of its own: scripts/demo-check starts it, clicks the
// send button, waits for the panel server to print the envelope, closes the client and checks that nothing
// is left running. The demo's program folder is the test's own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "platform/CodeSignature.h"
#include "support/TempDir.h"

TEST(Demo, ASendReachesThePanelServerAndClosingTheClientEndsEverything) {
    testsupport::TempDir demo;
    setenv("TERVIO_BUILD_DIR", (std::string(std::getenv("TERVIO_BIN_DIR")) + "/..").c_str(), 1);
    setenv("TERVIO_DEMO_DIR", demo.path().c_str(), 1);
    // The demo's windows go to the virtual display, not the test's offscreen platform.
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("TERVIO_DEMO_CHECK_DISPLAY");
    const std::string check = std::string(std::getenv("TERVIO_SOURCE_DIR")) + "/scripts/demo-check";
    EXPECT_EQ(testsupport::RunProgram({"bash", check}), 0);
    // The settings the demo changed are signed anew, so that updates of them are held to the build's version.
    const std::string program = demo.file("program/");
    std::string why;
    EXPECT_TRUE(platform::codesign::IsSignedLike(program + "Tervio-Client.dat", program + "Tervio-Client", &why))
        << why;
}
