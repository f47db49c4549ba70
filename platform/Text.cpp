/*
 * Converts text between UTF-8 and Windows-1252, checks UTF-8 well-formedness, and does byte-wise
 * case mapping, case-blind comparison and line splitting on Windows-1252 text. CodePointOf and
 * ByteOf are the two directions of one table. AnsiToUtf8 decodes each byte through CodePointOf and
 * encodes it with AppendUtf8. Ansi decodes UTF-8 sequences itself and maps each code point back
 * through ByteOf, writing '?' for one that has no byte.
 */
#include "platform/Text.h"

#include <cstdint>

namespace platform {

namespace {

// Unicode code points of the bytes 0x80..0x9F; 0 where the code page leaves the byte undefined.
constexpr char32_t HighTable[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes outside 0x80..0x9F are their own code point; inside that range a slot holding 0 falls back
// to the byte value itself.
char32_t CodePointOf(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) {
        const char32_t cp = HighTable[byte - 0x80];
        return cp ? cp : byte;
    }
    return byte;
}

// False for any code point the code page cannot hold; Ansi then writes '?'.
bool ByteOf(char32_t cp, unsigned char& byte) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        byte = static_cast<unsigned char>(cp);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        // A slot holding 0 maps back the code point equal to its own byte, so the fallback of
        // CodePointOf returns to the same byte.
        if (HighTable[i] == cp || (HighTable[i] == 0 && cp == static_cast<char32_t>(0x80 + i))) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

}  // namespace

// Example: 0xE9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The allowed range of the second byte narrows for the leads whose shortest forms or limits need it.
        std::size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;
        // Leads 0x80..0xC1 and 0xF5..0xFF are rejected: they are continuation bytes, leads of
        // overlong two-byte forms, or start values beyond U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) extra = 2, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        else if (lead >= 0xF0 && lead <= 0xF4) extra = 3, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        else return false;
        // The lead needs extra more bytes after it; "\xE2\x82" at the end fails, since 2 <= 2.
        if (bytes.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string Ansi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // Any byte that is not a lead, including a stray continuation byte, gets extra 0 and is
        // copied unchanged below.
        const std::size_t extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 && lead < 0xF0 ? 2
                                  : lead >= 0xC2 && lead < 0xE0 ? 1 : 0;
        // 0x3F >> extra keeps the lead's payload bits: 0x1F, 0x0F or 0x07. Example: "\xC3\xA9"
        // starts cp at 0x03 and ends it at (0x03<<6)|0x29 = 0xE9.
        char32_t cp = lead & (0x3F >> extra);
        // A sequence cut off by the end, or broken by a non-continuation byte, leaves its lead
        // byte alone in the output, and scanning resumes at the next byte.
        bool ok = extra > 0 && i + extra < utf8.size();
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {  // ASCII, or a byte that is no UTF-8: kept as it is
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        unsigned char byte = '?';
        if (!ByteOf(cp, byte)) byte = '?';
        out += static_cast<char>(byte);
        i += extra + 1;
    }
    return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    // Only a capacity hint: each byte from 0x80 up becomes two or three UTF-8 bytes.
    out.reserve(ansi.size() + ansi.size() / 4);
    for (const char c : ansi) AppendUtf8(out, CodePointOf(static_cast<unsigned char>(c)));
    return out;
}

namespace {
// Upper and Lower are inverse on the pairs they move: a–z, 0xE0..0xFE except 0xF7 (32 apart),
// three pairs 16 apart, and 0xFF with 0x9F. Every other byte is kept.
unsigned char Upper(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<unsigned char>(c - 32);
    if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 16);
    if (c == 0xFF) return 0x9F;
    return c;
}
unsigned char Lower(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 32);
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
    if (c == 0x9F) return 0xFF;
    return c;
}
}  // namespace

// Byte by byte, so the length never changes.
std::string AnsiUpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
    return out;
}

std::string AnsiLowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
    return out;
}

// Texts of different lengths never match; otherwise bytes match when their Lower forms do.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Splits on '\n' and drops one '\r' at the end of each line. A final newline adds no empty line,
// an empty text gives no lines, and "a\n\nb" gives "a", "" and "b".
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace platform
