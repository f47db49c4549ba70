/*
 * Tests the CRC helpers against one reference, ByteTableCRC32, built on the byte-table
 * UpdateCRC32. CalcCRC16 must give fixed frame bytes. The CRC32 fast path must match the reference
 * on random buffers, whole and split. FileCRC32 must match it for files of several sizes. On
 * failure, FileCRC32 must report the errno in its io argument and leave the count alone.
 * CheckFileCRC32 must compare without cutting the expected value to 32 bits.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scanner/Crc.h"
#include "support/TempDir.h"

namespace {

// UpdateCRC32 takes a 16-bit length, so the text is fed in chunks of at most 0xFFFF bytes, each
// continuing the running value in crc. For example, 200000 bytes go as 65535, 65535, 65535 and
// 3395. An empty string skips the loop and returns the starting 0.
std::uint32_t ByteTableCRC32(const std::string& bytes) {
    std::uint32_t crc = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - done, 0xFFFF);
        UpdateCRC32(bytes.data() + done, static_cast<std::uint16_t>(n), crc);
        done += n;
    }
    return crc;
}

}  // namespace

// The result is checked byte by byte, so the order of the two frame bytes is part of what is
// tested.
TEST(Crc16, CheckValueAndFrameBytes) {
    const auto crc = CalcCRC16(std::string("123456789"));
    EXPECT_EQ(crc[0], 0xB4);
    EXPECT_EQ(crc[1], 0xC8);
    // The explicit length 3 keeps the embedded zero byte, which the const char* constructor would
    // stop at.
    const auto interrogate = CalcCRC16(std::string("\x01\x02\x00", 3));
    EXPECT_EQ(interrogate[0], 0x9F);
    EXPECT_EQ(interrogate[1], 0xDE);
}

TEST(Crc16, TableIsTheStandardReflectedOne) {
    // The first entries of the CRC-16/ARC table, and its last.
    EXPECT_EQ(CRC16Table[0], 0x0000);
    EXPECT_EQ(CRC16Table[1], 0xC0C1);
    EXPECT_EQ(CRC16Table[2], 0xC181);
    EXPECT_EQ(CRC16Table[3], 0x0140);
    EXPECT_EQ(CRC16Table[255], 0x4040);
}

TEST(Crc32, TableIsTheStandardReflectedOne) {
    EXPECT_EQ(CRC32Table[0], 0x00000000u);
    EXPECT_EQ(CRC32Table[1], 0x77073096u);
    EXPECT_EQ(CRC32Table[2], 0xEE0E612Cu);
    EXPECT_EQ(CRC32Table[3], 0x990951BAu);
    EXPECT_EQ(CRC32Table[255], 0x2D02EF8Du);
}

TEST(Crc32, CheckValuesOfTheSystemsVariant) {
    EXPECT_EQ(ByteTableCRC32("123456789"), 0x2DFD2D88u);
    EXPECT_EQ(ByteTableCRC32("abc"), 0xCA6598D0u);
    // With no bytes, the starting value 0 comes back unchanged.
    EXPECT_EQ(ByteTableCRC32(""), 0u);
    EXPECT_EQ(UpdateCRC32Fast(0, "123456789", 9), 0x2DFD2D88u);
    EXPECT_EQ(UpdateCRC32Fast(0, "abc", 3), 0xCA6598D0u);
    // Not the common CRC-32: that one's check value is 0xCBF43926.
    EXPECT_NE(ByteTableCRC32("123456789"), 0xCBF43926u);
}

TEST(Crc32, FastPathEqualsByteTableOverRandomBuffers) {
    // A fixed seed makes every buffer, length and cut the same on each run.
    std::mt19937 rng(20091503);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, 200000);
    std::uniform_int_distribution<std::uint32_t> start;
    for (int round = 0; round < 60; ++round) {
        // The first 20 rounds use lengths 0 to 19 to cover short buffers. The rest go up to 200000
        // bytes, several 0xFFFF chunks long.
        std::string buffer(round < 20 ? static_cast<std::size_t>(round) : length(rng), '\0');
        for (char& c : buffer) c = static_cast<char>(byte(rng));
        // A random starting value shows that both functions continue from any running value, not
        // only from 0.
        std::uint32_t expected = start(rng);
        const std::uint32_t seed = expected;
        std::size_t done = 0;
        while (done < buffer.size()) {
            const std::size_t n = std::min<std::size_t>(buffer.size() - done, 0xFFFF);
            UpdateCRC32(buffer.data() + done, static_cast<std::uint16_t>(n), expected);
            done += n;
        }
        // Both whole and split at a random point, from a random running value.
        ASSERT_EQ(UpdateCRC32Fast(seed, buffer.data(), buffer.size()), expected) << "length " << buffer.size();
        // cut lies below the size, or is 0 for an empty buffer. Feeding the first part, then the
        // rest from its result, must equal the whole.
        const std::size_t cut = buffer.empty() ? 0 : length(rng) % buffer.size();
        const std::uint32_t first = UpdateCRC32Fast(seed, buffer.data(), cut);
        ASSERT_EQ(UpdateCRC32Fast(first, buffer.data() + cut, buffer.size() - cut), expected);
    }
}

TEST(FileCRC32, ReadsWholeFilesInBlocks) {
    testsupport::TempDir dir;
    std::mt19937 rng(7);
    // The sizes are an empty file, the nine-byte check string, exactly one block, one byte more,
    // and 3 * 65521 + 17 = 196580 bytes.
    for (std::size_t size : {std::size_t{0}, std::size_t{9}, FileCRC32BlockSize, FileCRC32BlockSize + 1, std::size_t{3 * 65521 + 17}}) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        if (size == 9) bytes = "123456789";
        const std::string name = "f" + std::to_string(size);
        dir.write(name, bytes);
        std::vector<std::uint8_t> buffer(FileCRC32BlockSize);
        // Both start at -1, so the checks show FileCRC32 wrote each of them.
        std::int64_t count = -1;
        int io = -1;
        EXPECT_EQ(FileCRC32(dir.file(name), buffer.data(), count, io), ByteTableCRC32(bytes)) << size;
        EXPECT_EQ(io, 0);
        EXPECT_EQ(count, static_cast<std::int64_t>(size));
    }
}

TEST(FileCRC32, AMissingFileOrAFolderReportsItsErrorAndLeavesTheCount) {
    testsupport::TempDir dir;
    std::vector<std::uint8_t> buffer(FileCRC32BlockSize);
    // Preset to 42 so the test can see that a failed read leaves the count untouched.
    std::int64_t count = 42;
    int io = 0;
    EXPECT_EQ(FileCRC32(dir.file("absent"), buffer.data(), count, io), 0u);
    EXPECT_EQ(io, ENOENT);
    EXPECT_EQ(count, 42);
    io = 0;
    EXPECT_EQ(FileCRC32(dir.path().string(), buffer.data(), count, io), 0u);
    EXPECT_EQ(io, EISDIR);
    EXPECT_EQ(count, 42);
}

TEST(CheckFileCRC32, ComparesAsUnsigned64BitValues) {
    testsupport::TempDir dir;
    dir.write("digits", "123456789");
    dir.write("empty", "");
    EXPECT_TRUE(CheckFileCRC32(dir.file("digits"), 0x2DFD2D88LL));
    // This value differs from the real one only above bit 31, and the check still fails, so no cut
    // to 32 bits happens.
    EXPECT_FALSE(CheckFileCRC32(dir.file("digits"), 0x12DFD2D88LL));
    dir.write("abc", "abc");
    EXPECT_TRUE(CheckFileCRC32(dir.file("abc"), 0xCA6598D0LL));
    // A CRC with the top bit set, taken as a signed 32-bit number, is another value.
    EXPECT_FALSE(CheckFileCRC32(dir.file("abc"), static_cast<std::int32_t>(0xCA6598D0u)));
    EXPECT_TRUE(CheckFileCRC32(dir.file("empty"), 0));
    // FileCRC32 returns 0 here too, and 0 is expected, yet the check fails: it also looks at the
    // read error, not just the value.
    EXPECT_FALSE(CheckFileCRC32(dir.file("absent"), 0));
    EXPECT_FALSE(CheckFileCRC32(dir.path().string(), 0));
}
