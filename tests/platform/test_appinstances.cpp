#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/AppInstances.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

namespace {

struct RuntimeFolder {
    testsupport::TempDir dir;
    RuntimeFolder() { setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1); }
    ~RuntimeFolder() { unsetenv("XDG_RUNTIME_DIR"); }
};

using Role = platform::AppInstances::Role;

}  // namespace

TEST(AppInstances, ALaterInstanceOfTheSameProgramHandsOverItsCommandLine) {
    RuntimeFolder runtime;
    testsupport::TempDir programs;
    programs.write("client", "");
    const std::string program = programs.file("client");

    platform::AppInstances first;
    ASSERT_EQ(first.Claim(program, {program, "/opt/tervio/"}), Role::First);
    EXPECT_GE(first.Descriptor(), 0);
    EXPECT_TRUE(first.TakeCommandLines().empty());

    platform::AppInstances second, third;
    EXPECT_EQ(second.Claim(program, {program, "a b", ""}), Role::Other);
    // The same file by another path is the same program.
    EXPECT_EQ(third.Claim(programs.folder() + "./client", {"x"}), Role::Other);
    EXPECT_EQ(first.TakeCommandLines(),
              (std::vector<std::vector<std::string>>{{program, "a b", ""}, {"x"}}));
}

TEST(AppInstances, CopiesInOtherFoldersAreOtherPrograms) {
    RuntimeFolder runtime;
    testsupport::TempDir a, b;
    a.write("client", "");
    b.write("client", "");
    platform::AppInstances first, second;
    EXPECT_EQ(first.Claim(a.file("client"), {}), Role::First);
    EXPECT_EQ(second.Claim(b.file("client"), {}), Role::First);
}

TEST(AppInstances, AnInstanceAfterOneThatEndedIsFirstAgain) {
    RuntimeFolder runtime;
    testsupport::TempDir programs;
    programs.write("client", "");
    {
        platform::AppInstances ended;
        ASSERT_EQ(ended.Claim(programs.file("client"), {}), Role::First);
    }
    platform::AppInstances next;
    EXPECT_EQ(next.Claim(programs.file("client"), {}), Role::First);
    EXPECT_GE(next.Descriptor(), 0);
}

TEST(AppInstances, AnEarlierInstanceThatTakesNoCommandLineStillTurnsTheLaterOneAway) {
    RuntimeFolder runtime;
    testsupport::TempDir programs;
    programs.write("client", "");
    platform::AppInstances first;
    ASSERT_EQ(first.Claim(programs.file("client"), {}), Role::First);
    // Its socket is gone (say, removed by hand): the lock alone decides, after a bounded wait.
    const std::string socket = platform::AppInstances::InstanceStem(runtime.dir.folder(), programs.file("client"));
    std::remove((socket + ".sock").c_str());
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    platform::AppInstances later;
    std::string error;
    EXPECT_EQ(later.Claim(programs.file("client"), {}, &error), Role::Other);
    EXPECT_FALSE(error.empty());
    EXPECT_LE(clock.SleptMilliseconds(), 5000);
}
