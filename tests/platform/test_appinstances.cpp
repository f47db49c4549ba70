#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/AppInstances.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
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

TEST(AppInstances, AnInstanceAfterOneThatEndedIsFirstAgainAndTheLockFileGoesWithIt) {
    RuntimeFolder runtime;
    testsupport::TempDir programs;
    programs.write("client", "");
    const std::string lock = platform::AppInstances::LockFilePath(programs.file("client"));
    EXPECT_EQ(lock, programs.file(".client.instance"));
    {
        platform::AppInstances ended;
        ASSERT_EQ(ended.Claim(programs.file("client"), {}), Role::First);
        EXPECT_TRUE(platform::fs::FileExists(lock));
    }
    EXPECT_FALSE(platform::fs::FileExists(lock));
    platform::AppInstances next;
    EXPECT_EQ(next.Claim(programs.file("client"), {}), Role::First);
    EXPECT_GE(next.Descriptor(), 0);
}

// Starts with and without a runtime folder in their environment (from a desktop, from a terminal or a
// service) guard the same program file.
TEST(AppInstances, TheGuardHoldsWhateverRuntimeFolderAStartIsGiven) {
    testsupport::TempDir programs, runtimeA, runtimeB;
    programs.write("client", "");
    const std::string program = programs.file("client");
    setenv("XDG_RUNTIME_DIR", runtimeA.path().c_str(), 1);
    platform::AppInstances first;
    ASSERT_EQ(first.Claim(program, {"a"}), Role::First);
    platform::AppInstances without, other;
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(without.Claim(program, {"b"}), Role::Other);
    setenv("XDG_RUNTIME_DIR", runtimeB.path().c_str(), 1);
    EXPECT_EQ(other.Claim(program, {"c"}), Role::Other);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(first.TakeCommandLines(), (std::vector<std::vector<std::string>>{{"b"}, {"c"}}));
}

// Instances that start and end all the time, each removing its lock file at its end, never run two at
// once: a start that opened the lock file just before its holder removed it must not take the lock of
// that removed file.
TEST(AppInstances, StartsAndEndsInARowNeverLetTwoInstancesRunAtOnce) {
    testsupport::TempDir programs;
    programs.write("client", "");
    const std::string program = programs.file("client"), running = programs.file("running");
    std::vector<pid_t> children;
    for (int c = 0; c < 4; ++c) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            platform::VirtualClock clock;
            platform::ScopedClock scoped(clock);
            int status = 0;
            for (int i = 0; i < 400 && status == 0; ++i) {
                platform::AppInstances instance;
                if (instance.Claim(program, {}) != Role::First) continue;
                const int marker = ::open(running.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
                if (marker < 0) status = 1;  // another one runs
                ::close(marker);
                if (status == 0) ::unlink(running.c_str());
            }
            _exit(status);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(AppInstances, AnEarlierInstanceThatTakesNoCommandLineStillTurnsTheLaterOneAway) {
    RuntimeFolder runtime;
    testsupport::TempDir programs;
    programs.write("client", "");
    // It holds the lock but does not listen (yet, or any more): the lock alone decides, after a bounded wait.
    int held = -1;
    ASSERT_EQ(platform::TakeLockFile(platform::AppInstances::LockFilePath(programs.file("client")), held),
              platform::LockFileResult::Locked);
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    platform::AppInstances later;
    std::string error;
    EXPECT_EQ(later.Claim(programs.file("client"), {}, &error), Role::Other);
    EXPECT_FALSE(error.empty());
    EXPECT_LE(clock.SleptMilliseconds(), 5000);
    ::close(held);
}
