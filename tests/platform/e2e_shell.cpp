// A started program runs in the given working folder with its arguments untouched, and is not waited for.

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

namespace {

TEST(Shell, StartsDetachedInTheWorkingFolderWithTheArgumentsAsGiven) {
    testsupport::TempDir dir;
    const std::string script = dir.file("record");
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > out.tmp\nmv out.tmp out.txt\n"
               "exec >/dev/null 2>&1\nsleep 5\n";
    }
    ::chmod(script.c_str(), 0755);
    std::filesystem::create_directories(dir.path() / "work");
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    ASSERT_TRUE(platform::StartProgram(script, {"a b", "\"q\"", "-x", "$(id)", ""}, dir.file("work"), &error)) << error;
    // The program sleeps on; the start does not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    const auto result = dir.path() / "work" / "out.txt";
    for (int i = 0; i < 500 && !std::filesystem::exists(result); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(result));
    EXPECT_EQ(dir.read("work/out.txt"), dir.file("work") + "\na b\n\"q\"\n-x\n$(id)\n\n");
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
