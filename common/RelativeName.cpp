/*
 * Checks the characters, reads "\" as "/", refuses absolute, drive and folder-for-file names, then
 * splits at "/", refuses any ".." part, drops empty and "." parts and joins the rest with single
 * slashes. A refusal leaves name as it was and writes its reason only when reason is not null.
 */
#include "common/RelativeName.h"

#include <vector>

namespace {

bool Refuse(std::string* reason, const char* why) {
    if (reason) *reason = why;
    return false;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool MakeRelativeName(const std::string& value, TNameKind kind, std::string& name, std::string* reason) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return Refuse(reason, "it holds a control character");
    }
    std::string path = value;
    for (char& c : path)
        if (c == '\\') c = '/';
    if (!path.empty() && path.front() == '/') return Refuse(reason, "it is an absolute path");
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') return Refuse(reason, "it names a drive");
    if (kind == TNameKind::File && !path.empty() && path.back() == '/') return Refuse(reason, "it names a folder");

    std::vector<std::string> parts;
    std::size_t start = 0;
    // The "<=" also visits the part after a final slash, so an empty value yields one empty part;
    // "Update\.\x" becomes "Update/./x" and gives the parts Update and x, joined as "Update/x".
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string part = path.substr(start, end - start);
        if (part == "..") return Refuse(reason, "it leaves the program folder");
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    // Reached by "" or ".", for instance.
    if (parts.empty()) return Refuse(reason, "it names no place in the program folder");

    std::string result;
    for (const std::string& part : parts) {
        if (!result.empty()) result += '/';
        result += part;
    }
    if (kind == TNameKind::Folder) result += '/';
    name = std::move(result);
    return true;
}
