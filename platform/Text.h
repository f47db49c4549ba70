#pragma once
// Texts are byte strings of the Windows-1252 code page, as the files, the scanner and the server have
// them. Source files are UTF-8: literals with letters outside ASCII go through Ansi() so that the bytes in
// memory are the Windows-1252 ones ("Überprüfe Port %s" holds 0xDC and 0xFC).

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// UTF-8 to Windows-1252; a character the code page lacks becomes '?'. Invalid UTF-8 bytes are taken as
// Windows-1252 bytes already, so converting twice does no harm to ASCII.
std::string Ansi(std::string_view utf8);
// Windows-1252 to UTF-8; the five bytes the code page leaves undefined map to U+0081 and so on.
std::string AnsiToUtf8(std::string_view ansi);

// Whether the bytes are well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing
// above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Appends the UTF-8 bytes of one Unicode code point.
void AppendUtf8(std::string& out, char32_t codePoint);

// Letter-case helpers for ASCII and the Windows-1252 letters.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// The lines of a text that ends its lines with LF or CR LF; a last line without a line end counts, an
// empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace platform
