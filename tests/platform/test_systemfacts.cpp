/*
 * Checks how the program reads facts about the system. It reads the product name from an
 * os-release file and converts it to Windows-1252. It maps kernel release strings to Windows-style
 * version numbers. It decides administrator rights from a uid and group names. It lists processes
 * from a proc-style tree, and it finds no security-center products. The parsing rules are tested
 * on fixed input or files in a temporary folder, with lighter checks on the live system.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/ProcessList.h"
#include "platform/SecurityCenter.h"
#include "platform/SystemFacts.h"
#include "support/TempDir.h"

namespace {

TEST(SystemFacts, ProductNameIsPrettyNameInWindows1252) {
    testsupport::TempDir dir;
    struct Case { const char* file; const char* name; };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 39'\r\n", "Fedora Linux 39"},
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$x\"\n", "Say \"hi\" \\ $x"},
        {"PRETTY_NAME=\"Gr\xC3\xBCn OS\"\n", "Gr\xFCn OS"},
        {"NAME=Nothing pretty\n", ""},
    };
    for (const auto& c : cases) {
        dir.write("os-release", c.file);
        EXPECT_EQ(platform::OSProductNameFrom(dir.file("os-release")), c.name) << c.file;
    }
    EXPECT_EQ(platform::OSProductNameFrom(dir.file("missing")), "");

    dir.write("os-release", "PRETTY_NAME=\"Test OS\"\n");
    ::setenv("TERVIO_OS_RELEASE", dir.file("os-release").c_str(), 1);
    EXPECT_EQ(platform::OSProductName(), "Test OS");
    ::unsetenv("TERVIO_OS_RELEASE");
    EXPECT_EQ(platform::OSServicePack(), "");
    EXPECT_EQ(platform::InternetExplorerVersion(), "");
}

// Only the leading numeric fields count, so "6.1.0-18-amd64" stops at the '-' and missing fields
// become 0. A kernel 5.0 is raised to 5.1, so "5.0.21" gives 5.1.21, because version 5.0 reads as
// Windows 2000.
TEST(SystemFacts, VersionNumbersNeverReadAsWindows2000) {
    struct Case { const char* release; int major, minor, build; };
    const Case cases[] = {{"6.1.0-18-amd64", 6, 1, 0}, {"6.18.44-fc-v2771", 6, 18, 44}, {"5.0.21", 5, 1, 21},
                          {"5.10.0", 5, 10, 0},        {"4.19", 4, 19, 0},             {"", 0, 0, 0}};
    for (const auto& c : cases) {
        const auto v = platform::OSVersionFromRelease(c.release);
        EXPECT_EQ(v.Major, c.major) << c.release;
        EXPECT_EQ(v.Minor, c.minor) << c.release;
        EXPECT_EQ(v.Build, c.build) << c.release;
    }
    const auto now = platform::OSVersion();
    // The same rule must hold for the kernel this test runs on.
    EXPECT_FALSE(now.Major == 5 && now.Minor == 0);
    EXPECT_GT(now.Major, 0);
}

// uid 0 is always an administrator. Any other uid is one only if a group name is exactly "sudo",
// "wheel" or "admin". The match is whole and case-sensitive, so "Sudo", "sudoers", "adm" and
// "wheel2" do not count.
TEST(SystemFacts, RootOrAnAdministeringGroupIsAdministrator) {
    using Names = std::vector<std::string>;
    struct Case {
        unsigned uid;
        Names groups;
        bool admin;
    } cases[] = {
        {0, {}, true},
        {0, {"root"}, true},
        {1000, {}, false},
        {1000, {"users", "audio"}, false},
        {1000, {"users", "sudo"}, true},
        {1000, {"wheel"}, true},
        {1000, {"admin"}, true},
        {1000, {"sudoers", "Sudo", "adm", "wheel2"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.groups));
        EXPECT_EQ(platform::IsAdministratorOf(c.uid, c.groups), c.admin) << c.uid;
    }
    // This process: root always is one; otherwise its groups decide.
    if (::geteuid() == 0) {
        // This is checked only when running as root, since a non-root result depends on the groups
        // of the machine.
        EXPECT_TRUE(platform::IsAdministrator());
    }
}

// With no argument, RunningProcesses reads the live process tree. This test binary must appear
// under its own pid with its executable name. A root folder that does not exist gives an empty
// list.
TEST(ProcessList, FindsThisProcessByItsExecutableName) {
    const auto processes = platform::RunningProcesses();
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const platform::ProcessEntry& p) { return p.Pid == ::getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_NE(std::find(self->Names.begin(), self->Names.end(), "platform_test_systemfacts"), self->Names.end());
    EXPECT_TRUE(platform::RunningProcesses("/nonexistent").empty());
}

// comm is cut at 15 bytes, so the full name comes from the first cmdline argument or from the
// target of the exe link, with " (deleted)" removed. For "clamav-freshcla" the cut comm yields
// only "clamav-freshclam". comm is kept as a second name only when it is not a cut of the full
// name, as "renamed" is for sshd.
TEST(ProcessList, ACutCommandNameIsNoNameOfItsOwn) {
    testsupport::TempDir proc;
    namespace sfs = std::filesystem;
    // comm holds at most 15 bytes; cmdline and the exe link give the whole name.
    auto process = [&](const std::string& pid, const std::string& comm, const std::string& cmdline,
                       const std::string& exe) {
        sfs::create_directory(proc.path() / pid);
        proc.write(pid + "/comm", comm + "\n");
        proc.write(pid + "/cmdline", cmdline);
        if (!exe.empty()) sfs::create_symlink(exe, proc.path() / pid / "exe");
    };
    // The explicit length keeps the NUL separators that a plain string literal would end at.
    process("10", "clamav-freshcla", std::string("/usr/bin/clamav-freshclam\0-d\0", 30), "");
    process("11", "avguard", std::string("avguard\0", 8), "/opt/av/avguard (deleted)");
    process("2", "kworker/0:1-eve", "", "");  // a kernel thread: nothing but its command name
    process("12", "renamed", std::string("/usr/sbin/sshd\0", 15), "/usr/sbin/sshd");
    proc.write("self", "not a process");

    const auto processes = platform::RunningProcesses(proc.path().string());
    // "self" is a plain file, not a process folder, so it is skipped and four processes remain.
    ASSERT_EQ(processes.size(), 4u);
    using Names = std::vector<std::string>;
    // Entries are ordered by pid as a number, so pid 2 comes before pid 10.
    EXPECT_EQ(processes[0].Pid, 2);
    EXPECT_EQ(processes[0].Names, Names{"kworker/0:1-eve"});
    EXPECT_EQ(processes[1].Names, Names{"clamav-freshclam"});
    EXPECT_EQ(processes[2].Names, Names{"avguard"});
    EXPECT_EQ(processes[3].Names, (Names{"sshd", "renamed"}));
}

// On Linux both lookups report that no product was found.
TEST(SecurityCenter, FindsNothingOnLinux) {
    platform::SecurityProduct product;
    EXPECT_FALSE(platform::FirstAntiVirusProduct(product));
    EXPECT_FALSE(platform::FirstFirewallProduct(product));
}

}  // namespace
