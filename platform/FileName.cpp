/*
 * Checks whether a name is a single plain file name, and finds the extension of a path's last
 * component.
 */
#include "platform/FileName.h"

#include <algorithm>

namespace platform {

bool IsPlainFileName(std::string_view name) {
    // find_first_not_of also returns npos for an empty name, so front() is only reached on a
    // non-empty one.
    if (name.find_first_not_of('.') == std::string_view::npos || name.front() == '-') return false;
    return std::none_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '/' || c == '\\' || c == ':' || c == ';' || c < 0x20 || c == 0x7F;
    });
}

std::string_view FileExtension(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // Requiring dot > start drops a leading dot and a dot in a folder part: "dir/.x" and "a.b/c"
    // have none.
    return dot != std::string_view::npos && dot > start ? path.substr(dot) : std::string_view();
}

}  // namespace platform
