#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace platform;

TEST(FileSystem, AtomicWriteReplacesWholeOrLeavesTheOldFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("envelope.xml");
    ASSERT_TRUE(fs::WriteFileAtomic(path, "old", true));
    EXPECT_EQ(dir.read("envelope.xml"), "old");

    fs::SetFaultInjector([](fs::FileOp op, const std::string&) { return op == fs::FileOp::Write; });
    std::string error;
    EXPECT_FALSE(fs::WriteFileAtomic(path, "new", true, &error));
    fs::SetFaultInjector({});
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(dir.read("envelope.xml"), "old");

    ASSERT_TRUE(fs::WriteFileAtomic(path, std::string("n\0w", 3)));
    EXPECT_EQ(dir.read("envelope.xml"), std::string("n\0w", 3));
    // No temporary file stays behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST(FileSystem, ReadCopyDeleteReportFailures) {
    testsupport::TempDir dir;
    std::string bytes, error;
    EXPECT_FALSE(fs::ReadFile(dir.file("missing"), bytes, &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    dir.write("a", "alpha");
    ASSERT_TRUE(fs::CopyFile(dir.file("a"), dir.file("b")));
    ASSERT_TRUE(fs::ReadFile(dir.file("b"), bytes));
    EXPECT_EQ(bytes, "alpha");
    EXPECT_TRUE(fs::DeleteFile(dir.file("a")));
    EXPECT_FALSE(fs::DeleteFile(dir.file("a")));
    EXPECT_FALSE(fs::FileExists(dir.file("a")));
    EXPECT_TRUE(fs::DirectoryExists(dir.folder()));
}

TEST(FileSystem, ACopyWhereNoneWasKeepsTheSourcesPermissions) {
    testsupport::TempDir dir;
    namespace sfs = std::filesystem;
    const mode_t mask = ::umask(022);
    dir.write("program", "\x7f" "ELF");
    sfs::permissions(dir.path() / "program", sfs::perms::owner_all | sfs::perms::group_read | sfs::perms::group_exec);
    ASSERT_TRUE(fs::CopyFile(dir.file("program"), dir.file("program.bak")));
    EXPECT_EQ(sfs::status(dir.path() / "program.bak").permissions() & sfs::perms::all,
              sfs::perms::owner_all | sfs::perms::group_read | sfs::perms::group_exec);

    // A file that is there already keeps its own.
    dir.write("data", "old");
    sfs::permissions(dir.path() / "data", sfs::perms::owner_read | sfs::perms::owner_write);
    ASSERT_TRUE(fs::CopyFile(dir.file("program"), dir.file("data")));
    EXPECT_EQ(sfs::status(dir.path() / "data").permissions() & sfs::perms::all,
              sfs::perms::owner_read | sfs::perms::owner_write);

    // A new file of our own gets the usual permissions under the umask.
    ASSERT_TRUE(fs::WriteFileAtomic(dir.file("new.txt"), "x"));
    EXPECT_EQ(sfs::status(dir.path() / "new.txt").permissions() & sfs::perms::all,
              sfs::perms::owner_read | sfs::perms::owner_write | sfs::perms::group_read | sfs::perms::others_read);
    ::umask(mask);
}
