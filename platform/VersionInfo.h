#pragma once
// Version resources. Our executables and plug-ins carry their version block (the fixed version numbers,
// a translation table and string tables) in an ELF note section written at build time
// (cmake/VersionInfo.cmake). Reading it parses the file's section headers only: the file is never loaded
// or run, so any file can be asked, and a damaged one simply has no block.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Name of the section, owner name and type of the note that holds the block.
inline constexpr const char* VersionNoteSection = ".note.tervio.version";
inline constexpr const char* VersionNoteOwner = "Tervio";
inline constexpr std::uint32_t VersionNoteType = 0x5656;  // "VV"

struct VersionStringTable {
    std::string Name;  // language and code page as 8 upper-case hex digits, e.g. "040704E4"
    std::vector<std::pair<std::string, std::string>> Values;
};

struct VersionInfo {
    // As in a fixed file-info block: MS = Major << 16 | Minor, LS = Release << 16 | Build.
    std::uint32_t FileVersionMS = 0;
    std::uint32_t FileVersionLS = 0;
    std::uint32_t ProductVersionMS = 0;
    std::uint32_t ProductVersionLS = 0;
    // Each entry: language in the low 16 bits, code page in the high 16 bits.
    std::vector<std::uint32_t> Translations;
    std::vector<VersionStringTable> StringTables;

    // The value of Key in the string table named Table; false when the table or the key is missing.
    bool QueryString(const std::string& table, const std::string& key, std::string& value) const;
};

// Reads the version block of the file at path. 0 on success; otherwise an errno code: the reason the file
// could not be opened or read, or ENODATA when it is readable but carries no (intact) version block.
// info is written only on success.
int ReadVersionInfo(const std::string& path, VersionInfo& info);

// Parses a version block from the bytes of a note's descriptor (in the byte order of the file that holds
// it). False, and info untouched, when they are malformed.
bool ParseVersionBlock(const std::string& bytes, VersionInfo& info, bool bigEndian = false);

// The full path of the running program; empty when the system cannot tell.
std::string RunningProgramPath();

}  // namespace platform
