#include <gtest/gtest.h>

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
