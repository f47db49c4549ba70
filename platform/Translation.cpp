/*
 * Loads a gettext .mo catalogue into one process-wide map from original text to translation and
 * answers lookups from it. BindCatalogue reads the file, and LoadCatalogue checks its bounds
 * through MoReader, takes the charset from the header entry, converts both sides to Windows-1252
 * with Converter and drops entries whose printf directives differ. Only then is the shared state
 * swapped in, under an exclusive lock. Translate and BoundCatalogue take a shared lock, so lookups
 * run alongside each other while a bind or unbind waits for them to finish.
 */
#include "platform/Translation.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace platform {

namespace {

using Catalogue = std::unordered_map<std::string, std::string>;

// The path and the entries are replaced together under the exclusive lock, so a reader never sees
// one catalogue's path with another catalogue's entries.
struct BoundState {
    std::shared_mutex mutex;
    std::string path;
    Catalogue entries;
};

// A function-local static is built on first use, so the state exists before any caller reaches it.
BoundState& State() {
    static BoundState state;
    return state;
}

// A .mo file read with every offset checked against its size: a corrupt catalogue must never make us
// read past its end.
class MoReader {
public:
    // Only a view is kept: the bytes must outlive the reader and every view it hands out.
    explicit MoReader(std::string_view bytes) : bytes_(bytes) {}

    bool Header(std::string& error) {
        // 28 bytes cover the seven header words read below, the last of them the hash table offset
        // at byte 24.
        if (bytes_.size() < 28) {
            error = "the file is too short for a catalogue header";
            return false;
        }
        // The magic is read little-endian first. Reading 0xde120495 means the file was written
        // big-endian, and every later Word call then uses that order.
        const std::uint32_t magic = Word(0, false);
        if (magic == 0x950412de) {
            big_endian_ = false;
        } else if (magic == 0xde120495) {
            big_endian_ = true;
        } else {
            error = "the file is no gettext catalogue (wrong magic number)";
            return false;
        }
        const std::uint32_t revision = Word(4);
        // The major revision sits in the high 16 bits; only 0 and 1 are accepted.
        if ((revision >> 16) > 1) {
            error = "unknown catalogue revision " + std::to_string(revision >> 16);
            return false;
        }
        count_ = Word(8);
        originals_ = Word(12);
        translations_ = Word(16);
        const std::uint64_t hash_size = Word(20);
        const std::uint64_t hash_offset = Word(24);
        // Each table entry is two 32-bit words, length then offset, so count entries take count *
        // 8 bytes. The sums are 64-bit, so a huge count cannot wrap. Example: 3 entries at offset
        // 28 need the file to reach byte 52.
        const std::uint64_t table_bytes = std::uint64_t{count_} * 8;
        if (originals_ + table_bytes > bytes_.size() || translations_ + table_bytes > bytes_.size()) {
            error = "the string tables reach beyond the end of the file";
            return false;
        }
        // Only the bounds of the hash table are checked; lookups use the map built later, not this
        // table.
        if (hash_size != 0 && hash_offset + hash_size * 4 > bytes_.size()) {
            error = "the hash table reaches beyond the end of the file";
            return false;
        }
        return true;
    }

    std::uint32_t Count() const { return count_; }
    // Both accessors require a successful Header and an index below Count().
    bool Original(std::uint32_t index, std::string_view& text, std::string& error) const {
        return String(originals_, index, text, error, "original");
    }
    bool Translation(std::uint32_t index, std::string_view& text, std::string& error) const {
        return String(translations_, index, text, error, "translation");
    }

private:
    std::uint32_t Word(std::uint64_t at) const { return Word(at, big_endian_); }
    std::uint32_t Word(std::uint64_t at, bool big_endian) const {
        // No bounds check is made here: callers pass only offsets that Header has already kept
        // inside the file.
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data()) + at;
        return big_endian ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]
                          : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }

    bool String(std::uint64_t table, std::uint32_t index, std::string_view& text, std::string& error,
                const char* what) const {
        // Header proved that every entry below Count() lies within the file, so the two words at
        // entry can be read.
        const std::uint64_t entry = table + std::uint64_t{index} * 8;
        // Length and offset are widened to 64 bits so their sum cannot wrap. Example: in a
        // 100-byte file, offset 90 with length 9 passes only if byte 99 is the NUL.
        const std::uint64_t length = Word(entry);
        const std::uint64_t offset = Word(entry + 4);
        // Strings end with a NUL byte that the length does not count.
        if (offset + length >= bytes_.size() || bytes_[offset + length] != '\0') {
            error = std::string(what) + " " + std::to_string(index) + " reaches beyond the end of the file";
            return false;
        }
        // The view points into the file's bytes and leaves the NUL out.
        text = bytes_.substr(offset, length);
        return true;
    }

    std::string_view bytes_;
    bool big_endian_ = false;
    std::uint32_t count_ = 0;
    std::uint64_t originals_ = 0;
    std::uint64_t translations_ = 0;
};

// Used only to match the charset name without regard to case.
std::string UpperAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The charset named in the header entry's Content-Type line; empty when it names none.
std::string CharsetOf(std::string_view header) {
    // The search runs on an upper-cased copy, so "charset=utf-8\n" yields "UTF-8": the name ends
    // at whitespace, at ';' or at the end of the text.
    const std::string upper = UpperAscii(std::string(header));
    const auto at = upper.find("CHARSET=");
    if (at == std::string::npos) return {};
    const auto start = at + 8;
    auto end = start;
    while (end < upper.size() && !std::isspace(static_cast<unsigned char>(upper[end])) && upper[end] != ';') ++end;
    return upper.substr(start, end - start);
}

// Turns a catalogue's strings into Windows-1252, the code page of our texts.
class Converter {
public:
    // The handle is closed only when Open created one; -1 is iconv_open's failure value and stands
    // for no handle here.
    ~Converter() {
        if (iconv_ != reinterpret_cast<iconv_t>(-1)) iconv_close(iconv_);
    }

    bool Open(const std::string& charset, std::string& error) {
        // Charsets whose bytes are copied unchanged: ASCII and Latin-1 names beside Windows-1252,
        // plus the empty name of a header without a charset and the literal CHARSET of an unfilled
        // template.
        static const char* const AsIs[] = {"",           "CHARSET",    "ASCII",       "US-ASCII", "ANSI_X3.4-1968",
                                           "ISO-8859-1", "ISO_8859-1", "ISO8859-1",   "LATIN1",   "CP1252",
                                           "WINDOWS-1252"};
        if (charset == "UTF-8" || charset == "UTF8") {
            kind_ = Kind::Utf8;
            return true;
        }
        if (std::find(std::begin(AsIs), std::end(AsIs), charset) != std::end(AsIs)) {
            kind_ = Kind::AsIs;
            return true;
        }
        // Any other charset goes to UTF-8 first, so that characters the code page lacks become '?' just as
        // they do for UTF-8 catalogues.
        iconv_ = iconv_open("UTF-8", charset.c_str());
        if (iconv_ == reinterpret_cast<iconv_t>(-1)) {
            error = "its charset " + charset + " cannot be converted";
            return false;
        }
        kind_ = Kind::Iconv;
        return true;
    }

    bool Convert(std::string_view in, std::string& out) {
        switch (kind_) {
            case Kind::AsIs: out.assign(in); return true;
            case Kind::Utf8: out = Ansi(in); return true;
            case Kind::Iconv: break;
        }
        // Resets the conversion state, so a shift state left by the previous string cannot affect
        // this one.
        iconv(iconv_, nullptr, nullptr, nullptr, nullptr);
        // Four output bytes per input byte plus slack is taken as room enough. If it is not, iconv
        // returns -1 and the entry is rejected, as it is for invalid input.
        std::string utf8(in.size() * 4 + 16, '\0');
        // iconv's interface takes non-const input pointers even though it only reads the input.
        char* src = const_cast<char*>(in.data());
        std::size_t src_left = in.size();
        char* dst = utf8.data();
        std::size_t dst_left = utf8.size();
        if (iconv(iconv_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return false;
        // dst_left counts the unused tail, so trimming it leaves just the converted bytes.
        utf8.resize(utf8.size() - dst_left);
        out = Ansi(utf8);
        return true;
    }

private:
    // AsIs copies the bytes, Utf8 passes them through Ansi, and Iconv converts to UTF-8 with iconv
    // before Ansi.
    enum class Kind { AsIs, Utf8, Iconv };
    Kind kind_ = Kind::AsIs;
    iconv_t iconv_ = reinterpret_cast<iconv_t>(-1);
};

// The printf directives of a format text in order, each reduced to what decides the arguments it takes:
// "%5.2f" and "%.1f" agree, "%s" and "%d" do not. "%%" counts as a directive of its own.
std::vector<std::string> Placeholders(const std::string& text) {
    static constexpr std::string_view Flags = "-+ #0'";
    static constexpr std::string_view Lengths = "hlLqjzt";
    static constexpr std::string_view Conversions = "diouxXeEfFgGaAcspn%";
    std::vector<std::string> result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // Only what fixes the argument is kept. Examples: "%-5.2lf" becomes "%lf", "%*d" stays
        // "%*d", and "%2$s" stays "%2$s".
        std::string directive = "%";
        std::size_t j = i + 1;
        // A position ("%2$s") belongs to the directive's meaning.
        std::size_t digits = j;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
        if (digits > j && digits < text.size() && text[digits] == '$') {
            directive += text.substr(j, digits - j + 1);
            j = digits + 1;
        }
        while (j < text.size() && Flags.find(text[j]) != std::string_view::npos) ++j;
        // A '*' width or precision consumes an int argument and is recorded; plain digits take no
        // argument and are dropped.
        auto skip_number = [&] {
            if (j < text.size() && text[j] == '*') {
                directive += '*';
                ++j;
            }
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        };
        skip_number();
        if (j < text.size() && text[j] == '.') {
            ++j;
            skip_number();
        }
        while (j < text.size() && Lengths.find(text[j]) != std::string_view::npos) directive += text[j++];
        if (j < text.size() && Conversions.find(text[j]) != std::string_view::npos) {
            directive += text[j];
        } else {
            // A stray '%' is kept with what follows it, so a translation only passes when it has the same.
            directive += '?';
            if (j < text.size()) directive += text[j];
        }
        result.push_back(std::move(directive));
        // Resumes at the conversion character, which the loop's ++i then steps past. For "%%" this
        // skips the second '%'; for "100%" the result is the single directive "%?".
        i = j < text.size() ? j : text.size();
    }
    return result;
}

bool LoadCatalogue(std::string_view bytes, Catalogue& entries, std::string& error) {
    MoReader reader(bytes);
    if (!reader.Header(error)) return false;
    // Check every string first and find the header entry (the empty original) with its charset.
    std::string charset;
    // This first pass proves that every string is in bounds before anything is converted. The
    // charset is taken from the first entry with an empty original.
    for (std::uint32_t i = 0; i < reader.Count(); ++i) {
        std::string_view original, translation;
        if (!reader.Original(i, original, error) || !reader.Translation(i, translation, error)) return false;
        if (original.empty() && charset.empty()) charset = CharsetOf(translation);
    }
    Converter converter;
    if (!converter.Open(charset, error)) return false;
    for (std::uint32_t i = 0; i < reader.Count(); ++i) {
        std::string_view original, translation;
        // Both reads succeeded in the first pass, so their results are not checked again.
        reader.Original(i, original, error);
        reader.Translation(i, translation, error);
        // Entries with a context are not looked up by a text alone; plural forms give their singular.
        if (original.empty() || original.find('\x04') != std::string_view::npos) continue;
        // A plural entry holds its forms separated by NULs; cutting at the first NUL keeps the
        // singular original and the first translated form.
        original = original.substr(0, original.find('\0'));
        translation = translation.substr(0, translation.find('\0'));
        // An empty translation marks an untranslated entry; leaving it out makes Translate return
        // the original.
        if (translation.empty()) continue;
        std::string key, value;
        // Both sides are in the catalogue's charset, so the same converter serves both.
        if (!converter.Convert(original, key) || !converter.Convert(translation, value)) {
            error = "entry " + std::to_string(i) + " is not valid " + charset;
            return false;
        }
        // Texts are formatted with their arguments after translation: a translation that expects other
        // arguments than the original would format wrongly or fail, so the original is kept for it.
        if (Placeholders(value) != Placeholders(key)) continue;
        // emplace keeps the first entry when two originals convert to the same key.
        entries.emplace(std::move(key), std::move(value));
    }
    return true;
}

}  // namespace

// The file is read and parsed before the lock is taken, so lookups wait only for the swap. A
// failure clears the previous binding instead of keeping it.
bool BindCatalogue(const std::string& path, std::string* error) {
    std::string bytes, reason;
    Catalogue entries;
    bool ok = fs::ReadFile(path, bytes, &reason);
    if (!ok) {
        reason = "The translation catalogue \"" + path + "\" cannot be read: " + reason;
    } else {
        ok = LoadCatalogue(bytes, entries, reason);
        if (!ok) reason = "The translation catalogue \"" + path + "\" is rejected: " + reason;
    }
    BoundState& state = State();
    std::unique_lock lock(state.mutex);
    if (!ok) {
        state.entries.clear();
        state.path.clear();
        // error may be null; the reason is then dropped.
        if (error) *error = reason;
        return false;
    }
    state.entries = std::move(entries);
    state.path = path;
    return true;
}

void UnbindCatalogue() {
    BoundState& state = State();
    std::unique_lock lock(state.mutex);
    state.entries.clear();
    state.path.clear();
}

std::string BoundCatalogue() {
    BoundState& state = State();
    std::shared_lock lock(state.mutex);
    return state.path;
}

// A copy is returned because another bind may replace the map as soon as the shared lock is
// released.
std::string Translate(const std::string& text) {
    BoundState& state = State();
    std::shared_lock lock(state.mutex);
    const auto found = state.entries.find(text);
    // Keys match byte for byte, so case and spacing must agree exactly with the catalogue's
    // original.
    return found == state.entries.end() ? text : found->second;
}

}  // namespace platform
