/*
 * Answers the computer-information objects' questions on Linux from sysfs, /proc, the environment,
 * the password database, uname and sysinfo. Every getter reads its source anew on each call and
 * keeps no state of its own. The unnamed-namespace helpers share the repeated work: environment
 * lookup with a fallback, a uname snapshot, and listing power supplies by type. TJvComputerInfoEx
 * builds one object per area, handing the OS facts to the misc and OS-version objects, and
 * SetReadOnly pushes its flag to each of them.
 */
#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "sysinfo/ComputerInfo.h"

namespace sfs = std::filesystem;

namespace {

// An unset variable and one set to the empty string both give the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

utsname Uname() {
    utsname name {};
    // On failure the struct is reset to zeros, so every field read from it comes back as an empty
    // string.
    if (::uname(&name) != 0) name = utsname{};
    return name;
}

std::vector<sfs::path> PowerSupplies(const std::string& type) {
    std::vector<sfs::path> found;
    std::error_code ec;
    // Iteration stops at the first error; a missing power_supply folder yields an empty list.
    for (sfs::directory_iterator it("/sys/class/power_supply", ec), end; !ec && it != end; it.increment(ec))
        if (platform::fs::ReadFirstLine((it->path() / "type").string()) == type) found.push_back(it->path());
    // Sorting makes the first entry predictable, for example BAT0 ahead of BAT1.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

bool TJvAPMInfo::ACLineOnline() const {
    const auto mains = PowerSupplies("Mains");
    // With no mains supply listed at all, the machine is reported as on line power.
    if (mains.empty()) return true;
    return std::any_of(mains.begin(), mains.end(),
                       [](const sfs::path& p) { return platform::fs::ReadFirstLine((p / "online").string()) == "1"; });
}

int TJvAPMInfo::BatteryLifePercent() const {
    const auto batteries = PowerSupplies("Battery");
    if (batteries.empty()) return -1;
    const auto text = platform::fs::ReadFirstLine((batteries.front() / "capacity").string());
    // Any non-digit, including a sign or trailing space, gives -1 rather than a parse.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return -1;
    // No more than three digits reach the conversion, which would throw on a number beyond int.
    return text.size() > 3 ? 100 : std::min(std::stoi(text), 100);
}

std::string TJvBIOSInfo::Vendor() const { return platform::fs::ReadFirstLine("/sys/class/dmi/id/bios_vendor"); }
std::string TJvBIOSInfo::Version() const { return platform::fs::ReadFirstLine("/sys/class/dmi/id/bios_version"); }
std::string TJvBIOSInfo::Date() const { return platform::fs::ReadFirstLine("/sys/class/dmi/id/bios_date"); }

std::string TJvCPUInfo::Name() const {
    std::string text;
    if (!platform::fs::ReadFile("/proc/cpuinfo", text)) return {};
    const std::string key = "model name";
    for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + 1)) {
        // A match counts only at the start of a line, so "model name" inside another field's value
        // is skipped.
        if (pos != 0 && text[pos - 1] != '\n') continue;
        const auto colon = text.find(':', pos);
        const auto end = text.find('\n', pos);
        // The colon must lie on the same line as the key. For "model name\t: Foo CPU", the value
        // is "Foo CPU".
        if (colon == std::string::npos || colon > end) continue;
        auto value = text.substr(colon + 1, end - colon - 1);
        value.erase(0, value.find_first_not_of(" \t"));
        return value;
    }
    return {};
}

// hardware_concurrency may return 0 when unknown, so at least 1 is reported.
int TJvCPUInfo::ProcessorCount() const { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

std::string TJvFolders::Home() const {
    // HOME takes precedence; the password entry of the real user is the fallback.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? std::string(pw->pw_dir) : std::string();
}
std::string TJvFolders::Temp() const { return EnvOr("TMPDIR", "/tmp"); }
// With XDG_CONFIG_HOME unset and HOME=/home/a, this gives /home/a/.config.
std::string TJvFolders::Config() const { return EnvOr("XDG_CONFIG_HOME", Home() + "/.config"); }

std::string TJvIdentification::LocalComputerName() const { return Uname().nodename; }
std::string TJvIdentification::LocalUserName() const {
    // Uses the effective user, falling back to USER when there is no password entry.
    const passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_name ? std::string(pw->pw_name) : EnvOr("USER", "");
}

std::uint64_t TJvMemoryInfo::TotalPhysicalMemory() const {
    struct sysinfo info {};
    // Casting before multiplying keeps the product in 64 bits; a failed call reports 0.
    return ::sysinfo(&info) == 0 ? static_cast<std::uint64_t>(info.totalram) * info.mem_unit : 0;
}
std::uint64_t TJvMemoryInfo::FreePhysicalMemory() const {
    struct sysinfo info {};
    return ::sysinfo(&info) == 0 ? static_cast<std::uint64_t>(info.freeram) * info.mem_unit : 0;
}

std::string TJvSystemInfo::KernelName() const { return Uname().sysname; }
std::string TJvSystemInfo::KernelRelease() const { return Uname().release; }
std::string TJvSystemInfo::Machine() const { return Uname().machine; }

// misc_ and os_ receive facts_, the moved copy this object holds, not the parameter.
TJvComputerInfoEx::TJvComputerInfoEx(TOSFacts facts)
    : facts_(std::move(facts)),
      apm_(std::make_unique<TJvAPMInfo>()),
      bios_(std::make_unique<TJvBIOSInfo>()),
      colors_(std::make_unique<TJvColorInfo>()),
      cpu_(std::make_unique<TJvCPUInfo>()),
      file_info_(std::make_unique<TJvFileInfo>()),
      folders_(std::make_unique<TJvFolders>()),
      identification_(std::make_unique<TJvIdentification>()),
      keyboard_(std::make_unique<TJvKeyboardInfo>()),
      memory_(std::make_unique<TJvMemoryInfo>()),
      metrics_(std::make_unique<TJvMetricsInfo>()),
      misc_(std::make_unique<TJvMiscInfo>(facts_)),
      os_(std::make_unique<TJvOSVersionInfo>(facts_)),
      screen_(std::make_unique<TJvScreenInfo>()),
      system_(std::make_unique<TJvSystemInfo>()) {}

void TJvComputerInfoEx::SetReadOnly(bool value) {
    read_only_ = value;
    // Covers all fourteen area objects, so the flag stays uniform across them.
    for (TJvInfoObject* object : std::initializer_list<TJvInfoObject*>{
             apm_.get(), bios_.get(), colors_.get(), cpu_.get(), file_info_.get(), folders_.get(),
             identification_.get(), keyboard_.get(), memory_.get(), metrics_.get(), misc_.get(), os_.get(),
             screen_.get(), system_.get()})
        object->SetReadOnly(value);
}
