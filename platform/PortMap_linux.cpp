#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/PortMap.h"
#include "platform/SerialDevices.h"

namespace platform {

namespace sfs = std::filesystem;

namespace {

struct Entry {
    std::string Identity, DevicePath, Description, Bus;
    // When the device was last present: a count that goes up whenever the devices present change.
    unsigned long long Seen = 0;
};
using Registry = std::map<int, Entry>;

// Descriptions and buses are shown in menus and reports: line breaks and other control bytes become blanks.
std::string OneLine(std::string text) {
    for (auto& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

// Registry values are single lines of printable text. Control bytes and "%" are written as "%" and two hex
// digits, so that every value reads back as it was: two identities that differ only in control bytes (a
// hand-edited registry) must not become one, or one of them would lose its number. Names under
// /dev/serial/by-id never hold "%", so older registries read the same.
std::string EscapeValue(const std::string& text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f || c == '%') {
            out += '%';
            out += Hex[b >> 4];
            out += Hex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string UnescapeValue(const std::string& text) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The format: one section "[COMn]" a port with the lines Identity=, Device=, Description=, Bus= and Seen=.
// Lines that fit nowhere, sections that are no port name and entries without an identity are skipped, so a
// damaged file costs only its damaged entries; an identity seen twice keeps its first number.
Registry ParseRegistry(const std::string& text) {
    Registry registry;
    int current = 0;
    for (const std::string& line : SplitLines(text)) {
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            current = PortNumberOf(line.substr(1, line.size() - 2));
            if (current != 0 && registry.count(current)) current = 0;
            if (current != 0) registry[current];
            continue;
        }
        const auto eq = line.find('=');
        if (current == 0 || eq == std::string::npos) continue;
        const auto key = line.substr(0, eq);
        const auto value = UnescapeValue(line.substr(eq + 1));
        auto& entry = registry[current];
        if (key == "Identity") entry.Identity = value;
        else if (key == "Device") entry.DevicePath = value;
        else if (key == "Description") entry.Description = value;
        else if (key == "Bus") entry.Bus = value;
        else if (key == "Seen") entry.Seen = std::strtoull(value.c_str(), nullptr, 10);
    }
    std::vector<std::string> identities;
    for (auto it = registry.begin(); it != registry.end();) {
        const auto& id = it->second.Identity;
        if (id.empty() || std::find(identities.begin(), identities.end(), id) != identities.end()) {
            it = registry.erase(it);
        } else {
            identities.push_back(id);
            ++it;
        }
    }
    return registry;
}

std::string FormatRegistry(const Registry& registry) {
    std::string text =
        "; Tervio port registry: the number each serial device got on first sight. Written by Tervio.\n";
    for (const auto& [number, entry] : registry) {
        text += "\n[" + PortNameOf(number) + "]\n";
        text += "Identity=" + EscapeValue(entry.Identity) + "\n";
        text += "Device=" + EscapeValue(entry.DevicePath) + "\n";
        text += "Description=" + EscapeValue(entry.Description) + "\n";
        text += "Bus=" + EscapeValue(entry.Bus) + "\n";
        text += "Seen=" + std::to_string(entry.Seen) + "\n";
    }
    return text;
}

// A link, device node or file named "COMn" in the override folder (a folder of that name is none).
bool ComDirEntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<KnownPort> ComDirPorts(const std::string& folder) {
    std::vector<KnownPort> ports;
    std::error_code ec;
    for (sfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        const int number = PortNumberOf(name);
        if (number == 0 || name != PortNameOf(number) || !ComDirEntryExists(it->path().string())) continue;
        KnownPort port;
        port.Number = number;
        port.Name = name;
        port.DevicePath = it->path().string();
        port.Identity = port.DevicePath;
        port.Description = fs::ReadFirstLine(port.DevicePath + ".description");
        if (port.Description.empty()) {
            // Without a description the port would have no listing line; the target's name stands in.
            std::error_code link_ec;
            const auto target = sfs::read_symlink(it->path(), link_ec);
            port.Description = link_ec ? name : target.filename().string();
        }
        port.Bus = "link";
        port.Present = true;
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
              [](const KnownPort& a, const KnownPort& b) { return a.Number < b.Number; });
    return ports;
}

// A number for a device seen for the first time: the lowest free one, as Windows gives them. When all
// are taken, the number of the entry that has been absent longest is given anew (a device that comes
// back under a new serial number each time would otherwise use them all up); 0 when every port is present.
int NumberForNewDevice(Registry& registry, const std::set<std::string>& present) {
    for (int n = 1; n <= MaxPortNumber; ++n)
        if (!registry.count(n)) return n;
    auto oldest = registry.end();
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (present.count(it->second.Identity)) continue;
        if (oldest == registry.end() || it->second.Seen < oldest->second.Seen) oldest = it;
    }
    if (oldest == registry.end()) return 0;
    const int number = oldest->first;
    registry.erase(oldest);
    return number;
}

}  // namespace

int PortNumberOf(const std::string& port_name) {
    if (port_name.size() < 4 || port_name.size() > 6) return 0;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(port_name[i])) != "COM"[i]) return 0;
    if (port_name[3] == '0') return 0;
    int number = 0;
    for (std::size_t i = 3; i < port_name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(port_name[i]))) return 0;
        number = number * 10 + (port_name[i] - '0');
    }
    return number <= MaxPortNumber ? number : 0;
}

std::string PortNameOf(int number) { return "COM" + std::to_string(number); }

std::string PortRegistryPath() {
    if (const char* path = std::getenv("TERVIO_PORT_REGISTRY"); path && *path) return path;
    // Each branch builds its own string: assigning a literal to a shared one makes GCC 12 at -O3 warn
    // falsely (-Wrestrict).
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/tervio/ports.ini";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/tervio/ports.ini";
    return "./tervio/ports.ini";
}

std::string ComDirOverride() {
    const char* dir = std::getenv("TERVIO_COM_DIR");
    return dir ? std::string(dir) : std::string();
}

std::vector<KnownPort> RegisterPorts(const std::vector<SeenDevice>& present, std::string* error) {
    const auto path = PortRegistryPath();
    std::string text, read_error;
    Registry registry;
    // A registry that is there but cannot be read now is not replaced by one that has forgotten every
    // number: the ports get numbers for this answer only.
    const bool unreadable = fs::FileExists(path) && !fs::ReadFile(path, text, &read_error);
    if (!unreadable) registry = ParseRegistry(text);

    const auto find_entry = [&registry](const std::string& identity) {
        return std::find_if(registry.begin(), registry.end(),
                            [&](const auto& item) { return item.second.Identity == identity; });
    };
    // The devices present are stamped with a new count whenever they differ from those of the last count
    // (one appeared, came back or left), so that an entry's count tells when its device was last seen,
    // and a scan that finds the same devices as the last one leaves the file alone.
    std::set<std::string> present_identities;
    for (const auto& seen : present)
        if (!seen.Identity.empty()) present_identities.insert(seen.Identity);
    unsigned long long last = 0;
    for (const auto& [number, entry] : registry) last = std::max(last, entry.Seen);
    bool changed = false;
    for (const auto& identity : present_identities) {
        const auto found = find_entry(identity);
        changed = changed || found == registry.end() || found->second.Seen < last;
    }
    for (const auto& [number, entry] : registry)
        changed = changed || (entry.Seen == last && !present_identities.count(entry.Identity));
    const unsigned long long now = changed ? last + 1 : last;

    std::vector<int> present_numbers;
    for (const auto& seen : present) {
        if (seen.Identity.empty()) continue;
        const auto found = find_entry(seen.Identity);
        const int number = found != registry.end() ? found->first : NumberForNewDevice(registry, present_identities);
        if (number == 0) continue;  // every port is present
        registry[number] =
            Entry{seen.Identity, seen.DevicePath, OneLine(seen.Description), OneLine(seen.Bus), now};
        present_numbers.push_back(number);
    }

    const auto new_text = FormatRegistry(registry);
    if (unreadable) {
        if (error) *error = "The port registry cannot be read: " + read_error;
    } else if (new_text != text) {
        std::error_code ec;
        sfs::create_directories(sfs::path(path).parent_path(), ec);
        std::string write_error;
        if (!fs::WriteFileAtomic(path, new_text, false, &write_error) && error)
            *error = "The port registry cannot be saved: " + write_error;
    }

    std::vector<KnownPort> ports;
    for (const auto& [number, entry] : registry) {
        KnownPort port;
        port.Number = number;
        port.Name = PortNameOf(number);
        port.DevicePath = entry.DevicePath;
        port.Identity = entry.Identity;
        port.Description = entry.Description;
        port.Bus = entry.Bus;
        port.Present = std::find(present_numbers.begin(), present_numbers.end(), number) != present_numbers.end();
        ports.push_back(std::move(port));
    }
    return ports;
}

std::vector<KnownPort> KnownPorts(std::string* error) {
    if (const auto dir = ComDirOverride(); !dir.empty()) return ComDirPorts(dir);
    return RegisterPorts(ScanSerialDevices(), error);
}

std::string DevicePathOf(const std::string& port_name) {
    const int number = PortNumberOf(port_name);
    if (number == 0) return {};
    if (const auto dir = ComDirOverride(); !dir.empty()) {
        const auto link = (sfs::path(dir) / PortNameOf(number)).string();
        return ComDirEntryExists(link) ? link : std::string();
    }
    for (const auto& port : KnownPorts())
        if (port.Number == number) return port.Present ? port.DevicePath : std::string();
    return {};
}

}  // namespace platform
