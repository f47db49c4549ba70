#include "sysinfo/Info.h"

#include <fmt/printf.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "common/MyMethods.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/Translation.h"

namespace sfs = std::filesystem;

namespace {

const char* const kLoadDllName = "Loaddll.so";
const char* const kVirusScannerList = "VSFiles.txt";
// An antivirus list names a few hundred programs; the report reads no more of it than this.
constexpr std::size_t kVirusScannerListMaxLines = 1000;
constexpr std::size_t kVirusScannerListMaxBytes = 64 * 1024;

TInfoFacts WithSystemDefaults(TInfoFacts facts) {
    if (!facts.IsAdministrator) facts.IsAdministrator = platform::IsAdministrator;
    if (!facts.Processes) facts.Processes = [] { return platform::RunningProcesses(); };
    if (!facts.AntiVirusProduct) facts.AntiVirusProduct = platform::FirstAntiVirusProduct;
    if (!facts.FirewallProduct) facts.FirewallProduct = platform::FirstFirewallProduct;
    if (!facts.ProgramFolder) facts.ProgramFolder = [] { return MyMethods::GetProgramFolder(false); };
    if (!facts.FileVersionNumbers) facts.FileVersionNumbers = MyMethods::GetFileVersionNumbers;
    if (!facts.Ports) facts.Ports = [] { return platform::KnownPorts(); };
    return facts;
}

// The lines of a text file as a string list reads them: CR LF, LF or CR end a line; a last line without
// an end counts, an end at the very end adds no empty line.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n' && (pos == end || text[pos - 1] == '\r')) ++pos;
    }
    return lines;
}

// The first lines of a list file, read no further than its first kVirusScannerListMaxBytes; a line that
// the limit cuts is left out. No lines when the file cannot be read.
std::vector<std::string> ListHead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(kVirusScannerListMaxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kVirusScannerListMaxBytes) {
        const auto last_end = text.find_last_of("\r\n", kVirusScannerListMaxBytes);
        text.resize(last_end == std::string::npos ? 0 : last_end);
    }
    auto lines = TextLines(text);
    if (lines.size() > kVirusScannerListMaxLines) lines.resize(kVirusScannerListMaxLines);
    return lines;
}

// The names of the running processes as a program name is held against them: without regard to case.
std::unordered_set<std::string> RunningNames(const std::vector<platform::ProcessEntry>& processes) {
    std::unordered_set<std::string> names;
    for (const auto& process : processes)
        for (const auto& name : process.Names) names.insert(platform::AnsiUpperCase(name));
    return names;
}

}  // namespace

TInfo::TInfo() : TInfo(TInfoFacts{}) {}

TInfo::TInfo(TInfoFacts facts)
    : ComputerInfo(std::make_unique<TJvComputerInfoEx>(facts.OS)),
      PortInfo(std::make_unique<TCOMPortInfo>([this] { return facts_.Ports(); })),
      facts_(WithSystemDefaults(std::move(facts))) {}

std::string TInfo::GetSystemReport() {
    TSecurityInfo security;
    GetVirusProtectionAndFireWall(security);
    std::string report = GetOSText() + " (" + GetAdminText() + ")\r\n";
    report += GetIEVersionText() + "\r\n";
    report += GetCOMPortList() + "\r\n";
    report += GetLoadDllVersionText() + "\r\n";
    report += GetLastPortText() + "\r\n";
    report += platform::_("Sicherheitscenter") + "\r\n";
    report += security.VirusProtection + "\r\n";
    report += security.FireWall;
    return report;
}

std::string TInfo::GetCOMPortList() {
    if (OS()->VersionMajor() == 5 && OS()->VersionMinor() == 0) return {};
    return PortInfo->GetPortList();
}

std::string TInfo::GetOSText() { return OS()->ProductName() + " " + OS()->ServicePack(); }

std::string TInfo::GetAdminText() {
    const std::string with = facts_.IsAdministrator() ? platform::_("mit ") : platform::_("ohne ");
    return fmt::sprintf(platform::_("%sAdministratorrechten"), with);
}

std::string TInfo::GetIEVersionText() { return "Microsoft Internet Explorer " + Misc()->IEVersion(); }

std::string TInfo::LoadDllPath() {
    const sfs::path folder = facts_.ProgramFolder();
    if (platform::fs::FileExists((folder / kLoadDllName).string())) return (folder / kLoadDllName).string();
    std::vector<std::string> matches;
    std::error_code ec;
    for (sfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (platform::SameTextIgnoringCase(name, kLoadDllName) && platform::fs::FileExists(it->path().string()))
            matches.push_back(it->path().string());
    }
    if (matches.empty()) return {};
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

std::string TInfo::GetLoadDllVersionText() {
    const auto path = LoadDllPath();
    if (path.empty()) return {};
    return fmt::sprintf(platform::_("Version der LoadDll: %s"), GetFileVersionText(path));
}

std::string TInfo::GetLastPortText() {
    return fmt::sprintf(platform::_("Der letzte von Tervio Client benutzte Port: %s"), LastPort);
}

std::string TInfo::GetFileVersionText(const std::string& FileName) {
    std::int32_t major = 0, minor = 0, release = 0, build = 0;
    if (facts_.FileVersionNumbers(FileName, major, minor, release, build) != 0) return "No version specification";
    return fmt::format("{}.{}.{}.{}", major, minor, release, build);
}

void TInfo::GetVirusProtectionAndFireWall(TSecurityInfo& Info) {
    // The security texts are a courtesy of the report: whatever fails here leaves what was found so far.
    try {
        const bool windows_xp = GetOSText().find("Windows XP") != std::string::npos;
        if (windows_xp) GetSecurityCenterInfo(Info);
        if (windows_xp && !Info.VirusProtection.empty()) return;
        Info.VirusProtection = IsVirusScannerRunning() ? platform::_("Virenscanner gefunden") : std::string();
    } catch (...) {
    }
}

void TInfo::GetSecurityCenterInfo(TSecurityInfo& Info) {
    try {
        platform::SecurityProduct product;
        if (facts_.AntiVirusProduct(product)) {
            Info.VirusProtection = fmt::sprintf(platform::_("%s, %s, %s"), product.CompanyName,
                                                product.DisplayName, product.VersionNumber) +
                                   "\n\r";
        } else {
            Info.VirusProtection.clear();
        }
        product = {};
        if (facts_.FirewallProduct(product)) {
            Info.FireWall = fmt::sprintf(platform::_("%s, %s, Enabled: %s, %s"), product.CompanyName,
                                         product.DisplayName, product.Enabled ? "True" : "False",
                                         product.VersionNumber);
        } else {
            Info.FireWall.clear();
        }
    } catch (...) {
    }
}

bool TInfo::IsVirusScannerRunning() {
    // The list comes with the program (an update may replace it): it is read from the program folder,
    // never from whatever folder we were started in, and its names are held against one snapshot.
    const std::string path = (sfs::path(facts_.ProgramFolder()) / kVirusScannerList).string();
    if (!platform::fs::FileExists(path)) return false;
    const auto names = ListHead(path);
    if (names.empty()) return false;
    const auto running = RunningNames(facts_.Processes());
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return running.count(platform::AnsiUpperCase(name)) > 0; });
}

bool TInfo::IsProcessRunning(const std::string& ExeFileName) {
    return RunningNames(facts_.Processes()).count(platform::AnsiUpperCase(ExeFileName)) > 0;
}
