#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/AppInstances.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "support/ConnectionQueue.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

namespace {

struct RuntimeFolder {
    testsupport::TempDir dir;
    RuntimeFolder() { setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1); }
    ~RuntimeFolder() { unsetenv("XDG_RUNTIME_DIR"); }
};

using Role = platform::AppInstances::Role;

// A program file in a folder of its own, the lock file that guards it, and a runtime folder of the test's.
struct Program {
    RuntimeFolder runtime;
    testsupport::TempDir folder;
    std::string path;
    std::string lock;
    Program() {
        folder.write("client", "");
        path = folder.file("client");
        lock = platform::AppInstances::LockFilePath(path);
    }
};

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

// An earlier instance that takes no command line (it does not listen yet or any more, or its queue of
// connections is full and it takes none) still turns the later one away: the lock alone decides, after a
// bounded wait, and the later start says why. A blocking connect to a full queue would wait for ever.
TEST(AppInstances, AnEarlierInstanceThatTakesNoCommandLineStillTurnsTheLaterOneAway) {
    const Program client;
    const std::string& program = client.path;
    const std::string& lock = client.lock;
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "its queue is full" : "it does not listen");
        platform::AppInstances first;
        int held = -1;
        std::vector<int> queued;
        if (listening) {
            ASSERT_EQ(first.Claim(program, {}), Role::First);
            queued = testsupport::FillConnectionQueue(platform::AppInstances::SocketName(program));
            ASSERT_FALSE(queued.empty());
        } else {
            ASSERT_EQ(platform::TakeLockFile(lock, held), platform::LockFileResult::Locked);
        }
        platform::VirtualClock clock;
        platform::ScopedClock scoped(clock);
        platform::AppInstances later;
        {
            testsupport::Watchdog watchdog(std::chrono::seconds(20), "a later start");
            EXPECT_EQ(later.Claim(program, {"x"}), Role::Other);
        }
        EXPECT_LE(clock.SleptMilliseconds(), 5000);
        ASSERT_EQ(later.Notes().size(), 1u);
        EXPECT_EQ(later.Notes()[0].kind, platform::InstanceNote::Kind::NoAnswer);
        EXPECT_NE(later.Notes()[0].Text().find(lock), std::string::npos) << later.Notes()[0].Text();
        for (const int fd : queued) ::close(fd);
        if (held >= 0) ::close(held);
    }
}

// A program folder that takes no lock (read-only): the runtime folder's stands in, so that a second start
// that shares it is still turned away, and the start says so.
TEST(AppInstances, AProgramFolderWithoutALockFallsBackOnTheRuntimeFolder) {
    const Program client;
    const std::string& program = client.path;
    const std::string& lock = client.lock;
    platform::fs::SetFaultInjector([&](platform::fs::FileOp, const std::string& path) { return path == lock; });
    platform::AppInstances first, second;
    const Role firstRole = first.Claim(program, {"a"});
    const Role secondRole = second.Claim(program, {"b"});
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(firstRole, Role::First);
    EXPECT_EQ(secondRole, Role::Other);
    EXPECT_EQ(first.TakeCommandLines(), (std::vector<std::vector<std::string>>{{"b"}}));
    EXPECT_FALSE(platform::fs::FileExists(lock));
    ASSERT_EQ(first.Notes().size(), 1u);
    EXPECT_EQ(first.Notes()[0].kind, platform::InstanceNote::Kind::LockInRuntimeFolder);
    const std::string text = first.Notes()[0].Text();
    EXPECT_NE(text.find(lock), std::string::npos) << text;
    EXPECT_NE(text.find(client.runtime.dir.folder()), std::string::npos) << text;
    EXPECT_TRUE(second.Notes().empty()) << "a start that handed over has nothing to tell";
}

// The abstract socket name is anybody's to take. Another user's process that took it first is not the first
// instance: the first says that later starts cannot reach it, and a later start ends at once and says why.
TEST(AppInstances, AListenerOfAnotherUserIsNotTheFirstInstance) {
    if (::geteuid() != 0) GTEST_SKIP() << "playing another user's listener needs root (setuid)";
    const Program client;
    const std::string& program = client.path;
    const std::string name = platform::AppInstances::SocketName(program);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        constexpr uid_t Nobody = 65534;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool listening = ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0 &&
                               ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                               ::listen(fd, 8) == 0;
        const char byte = listening ? 1 : 0;
        if (::write(ready[1], &byte, 1) != 1 || !listening) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{other};
    ASSERT_TRUE(listening);

    using Kind = platform::InstanceNote::Kind;
    const auto kinds = [](const platform::AppInstances& instances) {
        std::vector<Kind> found;
        for (const platform::InstanceNote& note : instances.Notes()) found.push_back(note.kind);
        return found;
    };
    platform::AppInstances first, later;
    ASSERT_EQ(first.Claim(program, {}), Role::First);
    EXPECT_EQ(first.Descriptor(), -1);
    EXPECT_EQ(kinds(first), (std::vector<Kind>{Kind::ForeignListener, Kind::NotListening}));
    EXPECT_NE(first.Notes()[0].Text().find("@" + name), std::string::npos) << first.Notes()[0].Text();
    EXPECT_NE(first.Notes()[0].Text().find("65534"), std::string::npos) << first.Notes()[0].Text();

    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    EXPECT_EQ(later.Claim(program, {"x"}), Role::Other);
    EXPECT_EQ(clock.SleptMilliseconds(), 0) << "waiting does not make the listener ours";
    EXPECT_EQ(kinds(later), (std::vector<Kind>{Kind::ForeignListener, Kind::NoAnswer}));
    EXPECT_EQ(platform::AppInstances::ConnectToFirst(program), -1);
}
