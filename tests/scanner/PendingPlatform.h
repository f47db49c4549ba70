#pragma once
// Stand-ins for platform units whose implementations live on other branches for now. They are weak, so
// that the real ones win as soon as they are linked in; each test program includes this header once.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/LogFile.h"
#include "platform/PortMap.h"
#include "platform/Translation.h"

namespace platform {

__attribute__((weak)) std::string Translate(const std::string& text) { return text; }

__attribute__((weak)) void LogFile::Add(const std::string& title, const std::string& description) {
    records_.push_back({std::string(), title, description});
}

// The TERVIO_COM_DIR rule of the port map: the link COMn in that folder.
__attribute__((weak)) std::string DevicePathOf(const std::string& port_name) {
    const char* dir = std::getenv("TERVIO_COM_DIR");
    if (!dir) return std::string();
    std::error_code ec;
    const auto link = std::filesystem::path(dir) / port_name;
    const auto target = std::filesystem::read_symlink(link, ec);
    if (ec) return std::filesystem::exists(link, ec) ? link.string() : std::string();
    return target.is_absolute() ? target.string() : (link.parent_path() / target).string();
}

}  // namespace platform
