#pragma once
// The check number that follows the scanner id in the `deviceid` value. The panel server computes the
// same number to tell a mistyped or made-up id from a real one, so this is the one place that defines it:
// FNV-1a (32 bits: offset basis 2166136261, prime 16777619) over the id's bytes, taken modulo 1000000
// and written as six decimal digits, zero-padded on the left.

#include <cstdint>
#include <string>
#include <string_view>

namespace server {

inline std::uint32_t DeviceIdCheckNumber(std::string_view scanner_id) {
    std::uint32_t hash = 2166136261u;
    for (const char c : scanner_id) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash % 1000000u;
}

// The id followed directly by its six-digit check number.
inline std::string MakeDeviceIdValue(std::string_view scanner_id) {
    std::string digits = std::to_string(DeviceIdCheckNumber(scanner_id));
    return std::string(scanner_id) + std::string(6 - digits.size(), '0') + digits;
}

// Whether a `deviceid` value is an id followed by its correct check number.
inline bool IsValidDeviceIdValue(std::string_view value) {
    if (value.size() < 6) return false;
    const std::string_view id = value.substr(0, value.size() - 6);
    return MakeDeviceIdValue(id) == value;
}

}  // namespace server
