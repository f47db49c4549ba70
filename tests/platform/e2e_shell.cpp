// A started program runs in the given working folder with its arguments untouched, and is not waited for.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
