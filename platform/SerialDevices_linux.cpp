#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/SerialDevices.h"
#include "platform/Text.h"

namespace platform {

namespace sfs = std::filesystem;

namespace {

// The last part of where a sysfs link points ("../../bus/usb" gives "usb"); empty when there is no link.
std::string LinkName(const sfs::path& link) {
    std::error_code ec;
    const auto target = sfs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// ttyS2 before ttyS10: the trailing digits compare as a number.
bool NaturalLess(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        auto cut = s.size();
        while (cut > 0 && std::isdigit(static_cast<unsigned char>(s[cut - 1]))) --cut;
        return std::make_pair(s.substr(0, cut), s.substr(cut));
    };
    const auto [pa, na] = split(a);
    const auto [pb, nb] = split(b);
    if (pa != pb) return pa < pb;
    if (na.size() != nb.size()) return na.size() < nb.size();
    return na < nb;
}

// Layers of the tty stack between a port and the device that carries it; the bus is found above them.
bool IsSerialLayer(const std::string& subsystem) {
    return subsystem.empty() || subsystem == "usb-serial" || subsystem == "serial-base" ||
           subsystem == "tty";
}

bool Inside(const sfs::path& path, const sfs::path& root) {
    const auto rel = path.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

// The by-id links of the device folder, by the kernel name they point at.
std::vector<std::pair<std::string, std::string>> ByIdLinks(const std::string& dev_root) {
    std::vector<std::pair<std::string, std::string>> links;
    std::error_code ec;
    const sfs::path folder = sfs::path(dev_root) / "serial" / "by-id";
    for (sfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto target = LinkName(it->path());
        if (!target.empty()) links.emplace_back(target, it->path().string());
    }
    std::sort(links.begin(), links.end());
    return links;
}

}  // namespace

DeviceRoots DeviceRoots::FromEnvironment() {
    DeviceRoots roots;
    if (const char* sys = std::getenv("TERVIO_SYSFS_ROOT"); sys && *sys) roots.Sysfs = sys;
    if (const char* dev = std::getenv("TERVIO_DEV_ROOT"); dev && *dev) roots.Dev = dev;
    return roots;
}

std::vector<SeenDevice> ScanSerialDevices(const DeviceRoots& roots) {
    std::error_code ec;
    sfs::path sys_root = sfs::weakly_canonical(roots.Sysfs, ec);
    if (ec) return {};
    const sfs::path class_tty = sys_root / "class" / "tty";

    std::vector<std::string> names;
    for (sfs::directory_iterator it(class_tty, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), NaturalLess);

    const auto by_id = ByIdLinks(roots.Dev);
    std::vector<SeenDevice> devices;
    for (const auto& name : names) {
        const sfs::path tty = class_tty / name;
        std::error_code dev_ec;
        const sfs::path device = sfs::canonical(tty / "device", dev_ec);
        if (dev_ec) continue;  // no hardware behind it
        // An 8250 port slot that the kernel reserves without a UART answering there has type 0.
        if (fs::FileExists((tty / "type").string()) && fs::ReadFirstLine((tty / "type").string()) == "0") continue;

        // Climb from the port to the device that carries it; its subsystem is the bus, its driver names
        // the device when no product string does.
        std::string bus, driver;
        for (sfs::path node = device; Inside(node, sys_root); node = node.parent_path()) {
            const auto subsystem = LinkName(node / "subsystem");
            if (!IsSerialLayer(subsystem)) {
                bus = subsystem;
                driver = LinkName(node / "driver");
                break;
            }
            if (node == node.parent_path()) break;
        }
        if (bus.empty()) continue;

        std::string description;
        if (bus == "usb") {
            for (sfs::path node = device; Inside(node, sys_root); node = node.parent_path()) {
                if (fs::FileExists((node / "product").string())) {
                    // The kernel gives the device's string in UTF-8; our texts are Windows-1252, and the
                    // scanner search compares the description with a configured text in that code page.
                    description = Ansi(fs::ReadFirstLine((node / "product").string()));
                    break;
                }
                if (node == node.parent_path()) break;
            }
        }
        if (description.empty()) description = driver;

        SeenDevice seen;
        seen.DevicePath = (sfs::path(roots.Dev) / name).string();
        seen.Identity = seen.DevicePath;
        for (const auto& [target, link] : by_id)
            if (target == name) {
                seen.Identity = link;
                break;
            }
        seen.Description = description;
        seen.Bus = bus;
        devices.push_back(std::move(seen));
    }
    return devices;
}

}  // namespace platform
