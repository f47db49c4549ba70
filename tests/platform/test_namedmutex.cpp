#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "support/TempDir.h"

namespace {

// Each test keeps its mutexes in a runtime folder of its own.
struct RuntimeFolder {
    testsupport::TempDir dir;
    RuntimeFolder() { setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1); }
    ~RuntimeFolder() { unsetenv("XDG_RUNTIME_DIR"); }
};

constexpr const char* Ending = "Dalvek Client is running but ending!";

}  // namespace

TEST(NamedMutex, LockFileNamesKeepSafeCharactersAndTellNamesApart) {
    const std::string a = platform::MutexFileName("Dalvek Client is running here!");
    const std::string b = platform::MutexFileName("Dalvek Client is running here?");
    EXPECT_EQ(a.rfind("tervio-mutex-Dalvek_Client_is_running_here_-", 0), 0u) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(platform::MutexFileName("../../etc/x").find('/'), std::string::npos);
}

TEST(NamedMutex, OneOwnerAtATimeAndAReleaseLeavesNoMutex) {
    RuntimeFolder runtime;
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);

    platform::NamedMutex holder, other, waiter;
    ASSERT_TRUE(holder.Create(Ending));
    EXPECT_TRUE(holder.Owned());
    ASSERT_TRUE(other.Create(Ending));  // opened, not owned
    EXPECT_TRUE(other.IsOpen());
    EXPECT_FALSE(other.Owned());
    EXPECT_EQ(waiter.OpenAndWait(Ending, 1000), platform::NamedMutex::WaitResult::TimedOut);
    EXPECT_GE(clock.SleptMilliseconds(), 1000);

    // Released while the waiter waits: it goes on, and there is no mutex left for it to hold.
    clock.OnSleep = [&](unsigned) { holder.Release(); };
    EXPECT_EQ(waiter.OpenAndWait(Ending, 60000), platform::NamedMutex::WaitResult::Acquired);
    EXPECT_FALSE(waiter.Owned());
    clock.OnSleep = nullptr;
    EXPECT_EQ(waiter.OpenAndWait(Ending, 0), platform::NamedMutex::WaitResult::NotFound);

    // The one that was turned away never removes the mutex of another.
    ASSERT_TRUE(holder.Create(Ending));
    other.Close();
    EXPECT_EQ(waiter.OpenAndWait(Ending, 0), platform::NamedMutex::WaitResult::TimedOut);
    holder.Close();
    EXPECT_FALSE(platform::fs::FileExists(holder.Path()));

    // A holder whose file was removed under it (a cleaner of the runtime folder) while another made the name
    // anew leaves that other's file alone when it lets go: it removes only the file it holds.
    ASSERT_TRUE(holder.Create(Ending));
    ASSERT_EQ(::unlink(holder.Path().c_str()), 0);
    ASSERT_TRUE(other.Create(Ending));
    EXPECT_TRUE(other.Owned());
    holder.Close();
    EXPECT_TRUE(platform::fs::FileExists(other.Path()));
    EXPECT_EQ(waiter.OpenAndWait(Ending, 0), platform::NamedMutex::WaitResult::TimedOut);
}

TEST(NamedMutex, AWaitLastsItsTimeWhateverTheLocalTimeDoes) {
    RuntimeFolder runtime;
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    platform::NamedMutex holder, waiter;
    ASSERT_TRUE(holder.Create(Ending));

    // The local time is set back an hour (the end of summer time) during the wait, or forward a day.
    for (const double shift : {-1.0 / 24, 1.0}) {
        SCOPED_TRACE(shift);
        const std::int64_t before = clock.SleptMilliseconds();
        bool shifted = false;
        clock.OnSleep = [&](unsigned) {
            if (!shifted) clock.Set(clock.Now() + shift);
            shifted = true;
        };
        EXPECT_EQ(waiter.OpenAndWait(Ending, 1000), platform::NamedMutex::WaitResult::TimedOut);
        EXPECT_GE(clock.SleptMilliseconds() - before, 1000);
        EXPECT_LE(clock.SleptMilliseconds() - before, 1050);
    }
    clock.OnSleep = nullptr;
}

TEST(NamedMutex, AMutexOfAProcessThatEndedIsFree) {
    RuntimeFolder runtime;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::NamedMutex held;
        _exit(held.Create(Ending) && held.Owned() ? 0 : 1);  // ends without releasing
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    platform::NamedMutex waiter;
    EXPECT_EQ(waiter.OpenAndWait(Ending, 0), platform::NamedMutex::WaitResult::Acquired);
    EXPECT_TRUE(waiter.Owned());
    platform::NamedMutex creator;
    ASSERT_TRUE(creator.Create(Ending));
    EXPECT_FALSE(creator.Owned());
}

TEST(NamedMutex, ARuntimeFolderOthersMayWriteToIsNotUsed) {
    testsupport::TempDir shared;
    ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);
    setenv("XDG_RUNTIME_DIR", shared.path().c_str(), 1);
    const std::string folder = platform::RuntimeFolder();
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_NE(folder.rfind(shared.folder(), 0), 0u);
    EXPECT_EQ(folder, "/tmp/tervio-" + std::to_string(geteuid()) + "/");
}
