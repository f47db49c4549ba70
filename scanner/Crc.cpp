/*
 * Builds the CRC-16 and CRC-32 look-up tables at compile time and computes both checksums, with
 * zlib doing the bulk CRC-32 work. FileCRC32 reads a file block by block into the caller's buffer
 * and passes each block to UpdateCRC32Fast, carrying the value forward from a start of 0.
 * CheckFileCRC32 supplies its own buffer and compares the result.
 */
#include "scanner/Crc.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

constexpr std::array<std::uint16_t, 256> MakeCRC16Table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t v = static_cast<std::uint16_t>(i);
        // Each entry is its index shifted right eight times, with 0xA001 xored in whenever a 1 bit
        // falls out.
        for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? static_cast<std::uint16_t>((v >> 1) ^ 0xA001) : static_cast<std::uint16_t>(v >> 1);
        table[i] = v;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> MakeCRC32Table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t v = i;
        for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        table[i] = v;
    }
    return table;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

const std::array<std::uint16_t, 256> CRC16Table = MakeCRC16Table();
const std::array<std::uint32_t, 256> CRC32Table = MakeCRC32Table();

std::array<std::uint8_t, 2> CalcCRC16(const std::uint8_t* Bytes, std::size_t Count) {
    std::uint16_t crc = 0xFFFF;
    // Starts from 0xFFFF and complements at the end. With no bytes the value stays 0xFFFF and is
    // complemented to 0, so the result is {0x00, 0x00}.
    for (std::size_t i = 0; i < Count; ++i) crc = static_cast<std::uint16_t>(CRC16Table[(crc ^ Bytes[i]) & 0xFF] ^ (crc >> 8));
    crc = static_cast<std::uint16_t>(~crc);
    return {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc & 0xFF)};
}

std::array<std::uint8_t, 2> CalcCRC16(const std::string& Bytes) {
    return CalcCRC16(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
}

void UpdateCRC32(const void* Buffer, std::uint16_t Count, std::uint32_t& CRC) {
    const auto* p = static_cast<const std::uint8_t*>(Buffer);
    std::uint32_t crc = CRC;
    // Count is 16 bits wide, so one call covers at most 65535 bytes.
    for (std::uint16_t i = 0; i < Count; ++i) crc = CRC32Table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    CRC = crc;
}

// zlib's crc32 complements the value on the way in and on the way out; complementing around the call
// leaves the plain table recurrence that this variant is, started from CRC.
std::uint32_t UpdateCRC32Fast(std::uint32_t CRC, const void* Buffer, std::size_t Count) {
    const auto* p = static_cast<const Bytef*>(Buffer);
    uLong crc = ~CRC & 0xFFFFFFFFu;
    while (Count > 0) {
        // zlib takes its length as uInt, so longer buffers are fed in pieces of at most 0x40000000
        // bytes. Each piece continues from the value of the one before.
        const std::size_t chunk = Count > 0x40000000u ? 0x40000000u : Count;
        crc = crc32(crc, p, static_cast<uInt>(chunk));
        p += chunk;
        Count -= chunk;
    }
    // With Count 0 the two complements cancel and CRC comes back unchanged.
    return static_cast<std::uint32_t>(~crc & 0xFFFFFFFFu);
}

std::uint32_t FileCRC32(const std::string& FileName, void* Buffer, std::int64_t& ByteCount, int& IOResult) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(FileName.c_str(), "rb"));
    if (!file) {
        IOResult = errno != 0 ? errno : EIO;
        return 0;
    }
    // A folder opens as a stream here but is no file to read: it fails like any file that cannot be opened.
    struct stat st {};
    // This check runs only after a successful open. If fstat itself fails, the file is read
    // anyway.
    if (::fstat(::fileno(file.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
        IOResult = EISDIR;
        return 0;
    }
    // The blocks go straight into the caller's buffer.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    IOResult = 0;
    ByteCount = 0;
    // An empty file gives 0 with IOResult 0 and ByteCount 0.
    std::uint32_t crc = 0;
    for (;;) {
        const std::size_t n = std::fread(Buffer, 1, FileCRC32BlockSize, file.get());
        if (n > 0) {
            crc = UpdateCRC32Fast(crc, Buffer, n);
            ByteCount += static_cast<std::int64_t>(n);
        }
        // A short read with neither an error nor end of file loops to read again, and a read of 0
        // bytes always ends the loop.
        if (n < FileCRC32BlockSize) {
            if (std::ferror(file.get())) {
                const int e = errno != 0 ? errno : EIO;
                throw std::system_error(e, std::generic_category(), "Reading " + FileName + " failed");
            }
            if (n == 0 || std::feof(file.get())) break;
        }
    }
    return crc;
}

bool CheckFileCRC32(const std::string& FileName, std::int64_t Expected) {
    std::error_code ec;
    // A folder, a missing file or a failed status query gives false before the buffer is
    // allocated.
    if (!std::filesystem::is_regular_file(FileName, ec)) return false;
    auto buffer = std::make_unique<std::uint8_t[]>(FileCRC32BlockSize);
    std::int64_t count = 0;
    int io = 0;
    const std::uint32_t crc = FileCRC32(FileName, buffer.get(), count, io);
    // A read error after the open is not caught here, so the std::system_error reaches the caller.
    if (io != 0) return false;
    // The CRC is widened as unsigned, so a negative Expected never matches.
    return Expected == static_cast<std::int64_t>(crc);
}
