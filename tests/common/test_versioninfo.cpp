/*
 * Tests the reading of embedded version blocks from the built programs. ProjectVersion turns the
 * build's version text into four numbers. The first test compares those numbers with what
 * GetFileVersionNumbers and ReadVersionInfo report for the client, including its translation list
 * and string table. The second test writes damaged or foreign files and checks that each gives a
 * nonzero error and leaves the outputs alone. The third test feeds malformed blocks straight to
 * ParseVersionBlock.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/MyMethods.h"
#include "platform/VersionInfo.h"
#include "support/TempDir.h"

namespace {

std::string BinFile(const std::string& name) {
    const char* bin = std::getenv("TERVIO_BIN_DIR");
    // Without TERVIO_BIN_DIR the programs are looked up in the working directory.
    return std::string(bin ? bin : ".") + "/" + name;
}

struct Numbers {
    int major = 0, minor = 0, release = 0, build = 0;
    std::string text() const {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release) + "." +
               std::to_string(build);
    }
};

Numbers ProjectVersion() {
    Numbers n;
    // Fields that sscanf cannot fill stay 0, so a shorter version text still gives a comparable
    // result.
    std::sscanf(TERVIO_TEST_VERSION, "%d.%d.%d.%d", &n.major, &n.minor, &n.release, &n.build);
    return n;
}

std::string Bytes(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buf[65536];
    // Reads in 64 KiB chunks until fread returns 0. A file that cannot be opened gives an empty
    // string.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

}  // namespace

TEST(VersionInfo, TheClientCarriesTheProjectVersionAndItsStrings) {
    const Numbers expected = ProjectVersion();
    // The -1 presets make any field the call leaves unwritten show up as a mismatch.
    std::int32_t major = -1, minor = -1, release = -1, build = -1;
    ASSERT_EQ(MyMethods::GetFileVersionNumbers(BinFile("Tervio-Client"), major, minor, release, build), 0);
    EXPECT_EQ(major, expected.major);
    EXPECT_EQ(minor, expected.minor);
    EXPECT_EQ(release, expected.release);
    EXPECT_EQ(build, expected.build);

    platform::VersionInfo info;
    ASSERT_EQ(platform::ReadVersionInfo(BinFile("Tervio-Client"), info), 0);
    ASSERT_EQ(info.Translations, std::vector<std::uint32_t>{0x04E40407u});
    EXPECT_EQ(info.FileVersionMS, static_cast<std::uint32_t>(expected.major << 16 | expected.minor));
    EXPECT_EQ(info.FileVersionLS, static_cast<std::uint32_t>(expected.release << 16 | expected.build));
    const std::pair<const char*, std::string> strings[] = {
        {"CompanyName", "Dalvek"},
        {"FileVersion", expected.text()},
        {"ProductVersion", expected.text()},
        {"ProductName", "Tervio-Client"},
        {"InternalName", "Tervio-Client"},
        {"OriginalFilename", "Tervio-Client"},
    };
    for (const auto& [key, value] : strings) {
        std::string found;
        EXPECT_TRUE(info.QueryString("040704E4", key, found)) << key;
        EXPECT_EQ(found, value) << key;
    }
    for (const char* key : {"FileDescription", "LegalCopyright"}) {
        std::string found;
        EXPECT_TRUE(info.QueryString("040704E4", key, found)) << key;
        EXPECT_FALSE(found.empty()) << key;
    }
    // The sentinel shows that a failed query writes nothing to its output.
    std::string missing = "untouched";
    EXPECT_FALSE(info.QueryString("040704E4", "Comments", missing));
    EXPECT_FALSE(info.QueryString("040904B0", "CompanyName", missing));
    EXPECT_EQ(missing, "untouched");

    // The same info object is reused, so this checks that a second read replaces the strings from
    // the first.
    ASSERT_EQ(platform::ReadVersionInfo(BinFile("Tervio-Launcher"), info), 0);
    std::string product;
    EXPECT_TRUE(info.QueryString("040704E4", "ProductName", product));
    EXPECT_EQ(product, "Tervio-Launcher");
}

TEST(VersionInfo, FilesWithoutAnIntactBlockGiveFailureResults) {
    testsupport::TempDir dir;
    const std::string client = Bytes(BinFile("Tervio-Client"));
    // Keeps the 64-byte prefix, the half-length cut and the header overwrite inside a real program
    // image.
    ASSERT_GT(client.size(), 4096u);
    std::string garbage(8192, '\0');
    // A fixed seed makes the random file the same on every run.
    std::mt19937 random(42);
    for (auto& c : garbage) c = static_cast<char>(random());
    std::string headerOnly = client.substr(0, 64);
    std::string badOffsets = client;
    // Section headers said to lie far beyond the end of the file.
    for (int i = 0; i < 8; ++i) badOffsets[0x28 + i] = '\x7f';

    dir.write("empty", "");
    dir.write("random", garbage);
    dir.write("elf-magic-only", std::string("\x7f" "ELF\x02\x01\x01", 7));
    dir.write("header-only", headerOnly);
    dir.write("truncated", client.substr(0, client.size() / 2));
    dir.write("bad-offsets", badOffsets);
    dir.write("text", "no program at all");
    for (const char* name : {"empty", "random", "elf-magic-only", "header-only", "truncated", "bad-offsets", "text"}) {
        std::int32_t major = 7, minor = 7, release = 7, build = 7;
        const std::int32_t error = MyMethods::GetFileVersionNumbers(dir.file(name), major, minor, release, build);
        EXPECT_NE(error, 0) << name;
        // All four outputs start at 7, so a sum of 28 means none was written.
        EXPECT_EQ(major + minor + release + build, 28) << name;
    }
    std::int32_t a = 1, b = 2, c = 3, d = 4;
    // A missing file is reported as ENOENT. An ELF file that has no version block is reported as
    // ENODATA.
    EXPECT_EQ(MyMethods::GetFileVersionNumbers(dir.file("missing"), a, b, c, d), ENOENT);
    // This test program itself is an ELF file without a block.
    EXPECT_EQ(MyMethods::GetFileVersionNumbers(platform::RunningProgramPath(), a, b, c, d), ENODATA);
    // 1+2+3+4 = 10, so neither failing call touched its outputs.
    EXPECT_EQ(a + b + c + d, 10);
}

TEST(VersionInfo, DamagedBlocksAreRefused) {
    platform::VersionInfo info;
    info.FileVersionMS = 99;
    EXPECT_FALSE(platform::ParseVersionBlock("", info));
    std::string block("\x01\0\0\0", 4);
    block += std::string(16, '\0');
    block += std::string("\xff\xff\xff\x0f", 4);  // more translations than bytes
    EXPECT_FALSE(platform::ParseVersionBlock(block, info));
    // The key text runs to the end of the block without a terminating zero byte.
    std::string unterminated = std::string("\x01\0\0\0", 4) + std::string(20, '\0') + "040704E4";
    EXPECT_FALSE(platform::ParseVersionBlock(unterminated, info));
    // The value set before the parses survives all three refusals, so a failed parse leaves info
    // unchanged.
    EXPECT_EQ(info.FileVersionMS, 99u);
}
