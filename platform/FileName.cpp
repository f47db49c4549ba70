#include "platform/FileName.h"

#include <algorithm>

namespace platform {

bool IsPlainFileName(std::string_view name) {
    if (name.find_first_not_of('.') == std::string_view::npos || name.front() == '-') return false;
    return std::none_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '/' || c == '\\' || c == ':' || c == ';' || c < 0x20 || c == 0x7F;
    });
}

}  // namespace platform
