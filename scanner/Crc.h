#pragma once
// The two checksums of the scanner link: CRC-16/USB over command frames, and the system's own CRC-32
// variant (reflected 0xEDB88320, start value 0, no final complement) over files of the update check.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The 256-entry tables of the reflected polynomials 0xA001 and 0xEDB88320.
extern const std::array<std::uint16_t, 256> CRC16Table;
extern const std::array<std::uint32_t, 256> CRC32Table;

// CRC-16 of the bytes, high byte first.
std::array<std::uint8_t, 2> CalcCRC16(const std::uint8_t* Bytes, std::size_t Count);
std::array<std::uint8_t, 2> CalcCRC16(const std::string& Bytes);

// One table look-up per byte.
void UpdateCRC32(const void* Buffer, std::uint16_t Count, std::uint32_t& CRC);
// The same value, computed with zlib's fast CRC-32 code.
std::uint32_t UpdateCRC32Fast(std::uint32_t CRC, const void* Buffer, std::size_t Count);

constexpr std::size_t FileCRC32BlockSize = 65521;
// CRC-32 of a file's whole content, read in blocks through Buffer (at least FileCRC32BlockSize bytes).
// IOResult is 0 when the file opened, else the system's error number (and the result 0, ByteCount untouched).
// A read error after the open throws std::system_error.
std::uint32_t FileCRC32(const std::string& FileName, void* Buffer, std::int64_t& ByteCount, int& IOResult);
// The file exists, can be read, and its CRC-32 taken as an unsigned number equals Expected.
bool CheckFileCRC32(const std::string& FileName, std::int64_t Expected);
