// A started program runs in the given working folder with its arguments untouched, in a session of its own,
// and is not waited for; a helper that is waited for is killed with its children when its time is up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Shell.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

namespace {

// Opens a FIFO for writing once its reader has it open, writes a line and closes it; false when no reader
// came within about five seconds.
bool Release(const std::string& fifo) {
    for (int i = 0; i < 500; ++i) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const bool written = ::write(fd, "\n", 1) == 1;
            ::close(fd);
            return written;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The session id of a process, from /proc/<pid>/stat (the field after the process group).
long SessionOf(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    const auto close = line.rfind(')');
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0, session = -1;
    rest >> state >> ppid >> pgrp >> session;
    return session;
}

TEST(Shell, StartsDetachedInTheWorkingFolderWithTheArgumentsAsGiven) {
    testsupport::TempDir dir;
    const std::string script = dir.file("record");
    const std::string release = dir.file("release");
    ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    // On every way out of the test the program is let go, so that nothing of it stays behind.
    struct ReleaseAtExit {
        std::string fifo;
        bool done = false;
        ~ReleaseAtExit() {
            if (!done) Release(fifo);
        }
    } release_at_exit{release};
    {
        std::ofstream out(script);
        // It records where it runs, its arguments and its session, then waits until the test releases it.
        out << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > out.tmp\n"
               "echo $$ > pid.tmp\nmv pid.tmp pid.txt\nmv out.tmp out.txt\n"
               "exec >/dev/null 2>&1\nread line < '" << release << "'\n";
    }
    ::chmod(script.c_str(), 0755);
    std::filesystem::create_directories(dir.path() / "work");
    std::string error;
    ASSERT_TRUE(platform::StartProgram(script, {"a b", "\"q\"", "-x", "$(id)", ""}, dir.file("work"), &error)) << error;
    // The start did not wait for the program: it is still waiting for its release.
    const auto result = dir.path() / "work" / "out.txt";
    for (int i = 0; i < 500 && !std::filesystem::exists(result); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(result));
    EXPECT_EQ(dir.read("work/out.txt"), dir.file("work") + "\na b\n\"q\"\n-x\n$(id)\n\n");
    // It leads a session of its own: a browser or launcher that it starts does not end with our session.
    const long pid = std::stol(dir.read("work/pid.txt"));
    EXPECT_EQ(SessionOf(pid), pid);
    EXPECT_NE(SessionOf(pid), static_cast<long>(::getsid(0)));
    release_at_exit.done = true;
    EXPECT_TRUE(Release(release));
}

TEST(Shell, AHelperThatOverrunsItsTimeOutIsKilledWithItsChildren) {
    testsupport::TempDir dir;
    const std::string script = dir.file("stuck");
    {
        std::ofstream out(script);
        out << "#!/bin/sh\necho $$ > '" << dir.file("pid") << "'\nsleep 1000 &\necho $! > '" << dir.file("child")
            << "'\nwait\n";
    }
    ::chmod(script.c_str(), 0755);
    std::string out, error;
    {
        testsupport::Watchdog watchdog(std::chrono::seconds(60), "a helper run with a time-out of 500 ms");
        EXPECT_FALSE(platform::RunAndCapture(script, {}, out, 500, &error));
    }
    EXPECT_NE(error.find("no answer in time"), std::string::npos) << error;
    // Neither the helper nor what it started runs on (a zombie waiting for its new parent is no longer running).
    const auto running = [](const std::string& pid_file) {
        std::ifstream pid(pid_file);
        long n = 0;
        if (!(pid >> n)) return false;
        std::ifstream stat("/proc/" + std::to_string(n) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        return line.substr(line.rfind(')') + 2, 1) != "Z";
    };
    EXPECT_FALSE(running(dir.file("pid")));
    bool child = true;
    for (int i = 0; i < 500 && (child = running(dir.file("child"))); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(child);
}

}  // namespace

namespace {

// Children of this process that have ended but were not reaped.
int ZombieChildren() {
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // pid (comm) state ppid ...: the command name may hold blanks and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        std::istringstream rest(line.substr(close + 1));
        rest >> state >> ppid;
        if (ppid == ::getpid() && state == 'Z') ++zombies;
    }
    return zombies;
}

TEST(Shell, StartedProgramsAreReapedWhenTheyEnd) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(platform::StartProgram("/bin/true", {}, {}));
    int zombies = -1;
    for (int i = 0; i < 300 && zombies != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        zombies = ZombieChildren();
    }
    EXPECT_EQ(zombies, 0);
}

}  // namespace

namespace {

TEST(Shell, StartedProgramsInheritNoDescriptorsBeyondTheStandardThree) {
    testsupport::TempDir dir;
    const int leaked = ::open(dir.file("held").c_str(), O_CREAT | O_WRONLY, 0600);  // no close-on-exec
    ASSERT_GE(leaked, 3);
    const std::string script = dir.file("probe");
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nif [ -e /proc/$$/fd/" << leaked << " ]; then r=open; else r=closed; fi\n"
            << "echo $r > out.tmp\nmv out.tmp out.txt\n";
    }
    ::chmod(script.c_str(), 0755);
    ASSERT_TRUE(platform::StartProgram(script, {}, dir.folder()));
    const auto result = dir.path() / "out.txt";
    for (int i = 0; i < 500 && !std::filesystem::exists(result); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(dir.read("out.txt"), "closed\n");

    std::string out;
    EXPECT_TRUE(platform::RunAndCapture(
        "/bin/sh", {"-c", "[ -e /proc/$$/fd/" + std::to_string(leaked) + " ] && echo open || echo closed"}, out));
    EXPECT_EQ(out, "closed\n");
    ::close(leaked);
}

}  // namespace
