/*
 * Reads the version block out of an ELF file without loading it. ElfFile checks the identification
 * bytes, reads the ELF header and the section header table, and finds the note section named
 * VersionNoteSection through the section-name table. FindNote then picks the note with the right
 * owner and type. ParseVersionBlock decodes that note's descriptor into a VersionInfo, written
 * only once the whole block has parsed. Every integer is read through Bytes, which checks bounds
 * and follows the file's byte order, and every file read goes through ReadAt, which refuses ranges
 * past the file's size.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/VersionInfo.h"

namespace platform {

namespace {

// A version block is a few hundred bytes; anything far larger is no block of ours.
constexpr std::uint64_t MaxNoteSectionSize = 1 << 20;
// SHT_NOTE, the ELF section type for notes.
constexpr std::uint32_t ShtNote = 7;
// The only descriptor format number ParseVersionBlock accepts.
constexpr std::uint32_t BlockFormat = 1;

// Reads integers of either byte order from a byte string, never past its end.
class Bytes {
public:
    Bytes(const std::string& data, bool bigEndian) : data_(data), big_(bigEndian) {}

    // The check is written as size <= size() - offset after testing offset, so a huge offset plus
    // size cannot wrap around and pass.
    bool Has(std::uint64_t offset, std::uint64_t size) const {
        return offset <= data_.size() && size <= data_.size() - offset;
    }
    // width bytes form one unsigned value; in little-endian order the last byte is taken first.
    // Example: bytes 01 02 read as 0x0102 big-endian and 0x0201 little-endian.
    bool U(std::uint64_t offset, unsigned width, std::uint64_t& value) const {
        if (!Has(offset, width)) return false;
        value = 0;
        for (unsigned i = 0; i < width; ++i) {
            const auto byte = static_cast<unsigned char>(data_[offset + (big_ ? i : width - 1 - i)]);
            value = (value << 8) | byte;
        }
        return true;
    }
    bool U32(std::uint64_t offset, std::uint32_t& value) const {
        std::uint64_t v = 0;
        if (!U(offset, 4, v)) return false;
        value = static_cast<std::uint32_t>(v);
        return true;
    }
    // A zero-terminated text starting at offset; false when no terminator follows within the data.
    bool Text(std::uint64_t& offset, std::string& text) const {
        // On success offset moves past the terminator, so repeated calls walk a run of texts.
        if (offset >= data_.size()) return false;
        const auto end = data_.find('\0', offset);
        if (end == std::string::npos) return false;
        text = data_.substr(offset, end - offset);
        offset = end + 1;
        return true;
    }

private:
    const std::string& data_;
    bool big_;
};

class ElfFile {
public:
    // Failures are recorded in error_ rather than thrown. ReadVersionInfo clears errno first, and
    // ENOENT is used when the failed open left errno at zero.
    explicit ElfFile(const std::string& path) : in_(path, std::ios::binary) {
        if (!in_) {
            error_ = errno ? errno : ENOENT;
            return;
        }
        // The size comes from seeking to the end; ReadAt checks every range against it.
        in_.seekg(0, std::ios::end);
        const auto end = in_.tellg();
        if (end < 0) {
            error_ = EIO;
            return;
        }
        size_ = static_cast<std::uint64_t>(end);
    }

    int Error() const { return error_; }

    // Reads size bytes at offset; false when they lie (even partly) past the end of the file.
    bool ReadAt(std::uint64_t offset, std::uint64_t size, std::string& out) {
        if (offset > size_ || size > size_ - offset) return false;
        out.assign(static_cast<std::size_t>(size), '\0');
        // Clears failure flags left by an earlier read, which would otherwise make this seek and
        // read do nothing.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        // A zero-size range succeeds without touching the stream.
        if (size > 0 && !in_.read(out.data(), static_cast<std::streamsize>(size))) return false;
        return true;
    }

    // The descriptor of our version note, found through the section headers.
    bool FindVersionNote(std::string& descriptor, bool& bigEndian) {
        std::string ident;
        // In e_ident, bytes 0 to 3 hold the magic, byte 4 the class (1 for 32-bit, 2 for 64-bit)
        // and byte 5 the data encoding (1 little-endian, 2 big-endian).
        if (!ReadAt(0, 16, ident) || ident.compare(0, 4, "\x7f" "ELF") != 0) return false;
        const bool is64 = ident[4] == 2;
        if (ident[4] != 1 && !is64) return false;
        if (ident[5] != 1 && ident[5] != 2) return false;
        bigEndian = ident[5] == 2;

        std::string header;
        // 52 and 64 bytes are the ELF header sizes of the two classes.
        if (!ReadAt(0, is64 ? 64 : 52, header)) return false;
        const Bytes h(header, bigEndian);
        std::uint64_t shoff = 0, shentsize = 0, shnum = 0, shstrndx = 0;
        // These are the offsets of e_shoff, e_shentsize, e_shnum and e_shstrndx in the 64-bit and
        // the 32-bit header.
        if (!h.U(is64 ? 0x28 : 0x20, is64 ? 8 : 4, shoff) || !h.U(is64 ? 0x3A : 0x2E, 2, shentsize) ||
            !h.U(is64 ? 0x3C : 0x30, 2, shnum) || !h.U(is64 ? 0x3E : 0x32, 2, shstrndx))
            return false;
        // An entry shorter than a standard section header, 64 or 40 bytes, could not hold the
        // fields read below.
        if (shoff == 0 || shentsize < (is64 ? 64u : 40u)) return false;

        std::string first;
        if (!ReadAt(shoff, shentsize, first)) return false;
        const Bytes s0(first, bigEndian);
        // Extended numbering: the real counts live in section 0.
        if (shnum == 0 && !s0.U(is64 ? 32 : 20, is64 ? 8 : 4, shnum)) return false;
        // 0xFFFF (SHN_XINDEX) means the name table's index is kept in section 0's sh_link.
        if (shstrndx == 0xFFFF && !s0.U(is64 ? 40 : 24, 4, shstrndx)) return false;
        if (shnum == 0 || shstrndx >= shnum) return false;
        // Example: a 10,000-byte file with 64-byte entries can hold at most 156 headers, which
        // bounds the table read next.
        if (shnum > size_ / shentsize) return false;  // more headers than the file could hold

        std::string table;
        if (!ReadAt(shoff, shnum * shentsize, table)) return false;
        const Bytes t(table, bigEndian);
        struct Section {
            std::uint32_t name = 0, type = 0;
            std::uint64_t offset = 0, size = 0;
        };
        // Reads sh_name, sh_type, sh_offset and sh_size of header i; Bytes still bounds every
        // field.
        auto section = [&](std::uint64_t i, Section& s) {
            const std::uint64_t base = i * shentsize;
            return t.U32(base, s.name) && t.U32(base + 4, s.type) &&
                   t.U(base + (is64 ? 24 : 16), is64 ? 8 : 4, s.offset) &&
                   t.U(base + (is64 ? 32 : 20), is64 ? 8 : 4, s.size);
        };
        Section names;
        // The name table may be up to sixteen times the note limit, 16 MiB.
        if (!section(shstrndx, names) || names.size > MaxNoteSectionSize * 16) return false;
        std::string nameBytes;
        if (!ReadAt(names.offset, names.size, nameBytes)) return false;
        const Bytes n(nameBytes, bigEndian);

        // Section 0 is the null section and is skipped. A header that cannot be read, or whose
        // name cannot be read, is passed over.
        for (std::uint64_t i = 1; i < shnum; ++i) {
            Section s;
            if (!section(i, s) || s.type != ShtNote) continue;
            // sh_name is an offset into the section-name table.
            std::uint64_t at = s.name;
            std::string name;
            if (!n.Text(at, name) || name != VersionNoteSection) continue;
            // The first note section with the right name decides: if it is too large, unreadable
            // or lacks the note, the search ends with no block.
            if (s.size > MaxNoteSectionSize) return false;
            std::string notes;
            if (!ReadAt(s.offset, s.size, notes)) return false;
            return FindNote(notes, bigEndian, descriptor);
        }
        return false;
    }

private:
    // Rounds up to a multiple of 4, the padding of note fields: 5 becomes 8, and 8 stays 8.
    static std::uint64_t Align4(std::uint64_t v) { return (v + 3) & ~std::uint64_t{3}; }

    static bool FindNote(const std::string& notes, bool bigEndian, std::string& descriptor) {
        const Bytes b(notes, bigEndian);
        std::uint64_t at = 0;
        // namesz counts the owner's terminating NUL, so the comparison includes it.
        const std::string owner = std::string(VersionNoteOwner) + '\0';
        // Each note holds three 32-bit words (namesz, descsz, type), then the name padded to 4
        // bytes, then the descriptor padded to 4 bytes. Example: a 7-byte owner pads to 8, so the
        // descriptor starts 20 bytes after the note.
        while (b.Has(at, 12)) {
            std::uint32_t namesz = 0, descsz = 0, type = 0;
            // Has(at, 12) proved these three reads in range, so their results are not checked.
            b.U32(at, namesz);
            b.U32(at + 4, descsz);
            b.U32(at + 8, type);
            const std::uint64_t nameAt = at + 12;
            const std::uint64_t descAt = nameAt + Align4(namesz);
            // A note whose declared sizes run past the section ends the search instead of being
            // skipped.
            if (!b.Has(nameAt, Align4(namesz)) || !b.Has(descAt, descsz)) return false;
            if (type == VersionNoteType && notes.compare(nameAt, namesz, owner) == 0) {
                descriptor = notes.substr(descAt, descsz);
                return true;
            }
            at = descAt + Align4(descsz);
        }
        return false;
    }

    std::ifstream in_;
    std::uint64_t size_ = 0;
    int error_ = 0;
};

}  // namespace

// Every table with the given name is searched in order, and the first matching key wins.
bool VersionInfo::QueryString(const std::string& table, const std::string& key, std::string& value) const {
    for (const auto& t : StringTables) {
        if (t.Name != table) continue;
        for (const auto& [k, v] : t.Values) {
            if (k == key) {
                value = v;
                return true;
            }
        }
    }
    return false;
}

// The descriptor: a format number, the four fixed words, a counted list of translations, then the string
// tables as zero-terminated texts: a table name, its key-value pairs, an empty key; an empty table name ends
// the list.
bool ParseVersionBlock(const std::string& bytes, VersionInfo& info, bool bigEndian) {
    const Bytes b(bytes, bigEndian);
    // The block is parsed into a local copy, so info stays unchanged on any failure.
    VersionInfo out;
    std::uint32_t format = 0, count = 0;
    if (!b.U32(0, format) || format != BlockFormat) return false;
    if (!b.U32(4, out.FileVersionMS) || !b.U32(8, out.FileVersionLS) || !b.U32(12, out.ProductVersionMS) ||
        !b.U32(16, out.ProductVersionLS) || !b.U32(20, count))
        return false;
    // count * 4 is computed in 64 bits, so a huge count cannot wrap past the check, and every read
    // in the loop below is then in range.
    if (!b.Has(24, std::uint64_t{count} * 4)) return false;
    std::uint64_t at = 24;
    for (std::uint32_t i = 0; i < count; ++i, at += 4) {
        std::uint32_t entry = 0;
        b.U32(at, entry);
        out.Translations.push_back(entry);
    }
    // Example: the bytes "A\0k\0v\0\0\0" give table "A" with the pair k=v; the empty key ends the
    // table and the empty name ends the list. A block cut off before that final empty name fails.
    for (;;) {
        VersionStringTable table;
        if (!b.Text(at, table.Name)) return false;
        if (table.Name.empty()) break;
        for (;;) {
            std::string key, value;
            if (!b.Text(at, key)) return false;
            if (key.empty()) break;
            if (!b.Text(at, value)) return false;
            table.Values.emplace_back(std::move(key), std::move(value));
        }
        out.StringTables.push_back(std::move(table));
    }
    // Any bytes after the final empty table name are ignored.
    info = std::move(out);
    return true;
}

int ReadVersionInfo(const std::string& path, VersionInfo& info) {
    // Cleared so that a value left over from earlier calls is not taken for the open's failure
    // reason.
    errno = 0;
    ElfFile file(path);
    if (file.Error() != 0) return file.Error();
    std::string descriptor;
    bool bigEndian = false;
    // An absent block and a damaged one both give ENODATA.
    if (!file.FindVersionNote(descriptor, bigEndian)) return ENODATA;
    if (!ParseVersionBlock(descriptor, info, bigEndian)) return ENODATA;
    return 0;
}

std::string RunningProgramPath() {
    // readlink writes no terminator, so n gives the length. A result that fills all 4096 bytes may
    // have been cut off, so it is treated as unknown.
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(n));
    return path;
}

}  // namespace platform
