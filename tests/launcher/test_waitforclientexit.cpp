#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "launcher/WaitForClientExit.h"
#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "support/TempDir.h"

using launcher::TClientWait;
using launcher::WaitForClientExit;

namespace {

// Locks of this test live in a runtime folder of its own, apart from any client on the machine.
class WaitForClientExitTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    }
    testsupport::TempDir runtime;
    platform::VirtualClock clock;
    platform::ScopedClock scoped{clock};
};

TEST_F(WaitForClientExitTest, NoHandingOverClientMeansNoWait) {
    // A client that runs normally holds only the other lock.
    platform::NamedMutex running;
    ASSERT_TRUE(running.Create("Dalvek Client is running here!"));
    EXPECT_EQ(WaitForClientExit(), TClientWait::NotHandingOver);
    EXPECT_EQ(clock.SleptMilliseconds(), 0);
}

TEST_F(WaitForClientExitTest, WaitsUntilTheHandingOverClientLetsGo) {
    platform::NamedMutex ending;
    ASSERT_TRUE(ending.Create(launcher::ClientEndingMutexName));
    ASSERT_TRUE(ending.Owned());
    clock.OnSleep = [&](unsigned) {
        if (clock.SleptMilliseconds() >= 3000) ending.Close();
    };
    EXPECT_EQ(WaitForClientExit(), TClientWait::Ended);
    EXPECT_GE(clock.SleptMilliseconds(), 3000);
    EXPECT_LT(clock.SleptMilliseconds(), 4000);
    // The launcher keeps nothing: the next hand-over's client can take the lock again.
    platform::NamedMutex next;
    ASSERT_TRUE(next.Create(launcher::ClientEndingMutexName));
    EXPECT_TRUE(next.Owned());
}

TEST_F(WaitForClientExitTest, AHungClientIsWaitedForFiveMinutesAtMost) {
    platform::NamedMutex ending;
    ASSERT_TRUE(ending.Create(launcher::ClientEndingMutexName));
    EXPECT_EQ(WaitForClientExit(), TClientWait::TimedOut);
    EXPECT_GE(clock.SleptMilliseconds(), 5 * 60 * 1000);
    EXPECT_LT(clock.SleptMilliseconds(), 5 * 60 * 1000 + 1000);
}

}  // namespace
