/*
 * Reads the operating system's product name from an os-release file, parses the kernel release
 * into version numbers, and decides administrator rights from the user and group ids. Each system
 * query (OSProductName, OSVersion, IsAdministrator) does only its lookup and hands the parsing or
 * the rule to its twin (OSProductNameFrom, OSVersionFromRelease, IsAdministratorOf), which takes
 * that input as a parameter. The service pack and Internet Explorer queries always return empty.
 */
#include <grp.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/SystemFacts.h"
#include "platform/Text.h"

namespace platform {

namespace {

// One os-release value: unquoted, or in single or double quotes (backslash escapes inside double ones).
std::string Unquote(const std::string& raw) {
    // Inside single quotes the text is taken literally, with no escapes: 'a\b' gives a\b.
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') return raw.substr(1, raw.size() - 2);
    // Anything not wrapped in a pair of double quotes, including a lone quote character, is
    // returned unchanged.
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return raw;
    std::string value;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        // A backslash makes the next character literal, so "a\"b" gives a"b. A backslash just
        // before the closing quote fails i + 2 < size and is kept.
        if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
        value += raw[i];
    }
    return value;
}

// Reads digits from pos and leaves pos just past them; returns 0 when there is none. It stops
// accumulating once the value reaches 100000, so the int cannot overflow. pos then rests on a
// digit, so the later parts go unread.
int LeadingNumber(const std::string& text, std::size_t& pos) {
    int number = 0;
    bool any = false;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && number < 100000) {
        number = number * 10 + (text[pos++] - '0');
        any = true;
    }
    return any ? number : 0;
}

}  // namespace

std::string OSProductNameFrom(const std::string& os_release_path) {
    std::string text;
    if (!fs::ReadFile(os_release_path, text)) return {};
    for (const std::string& line : SplitLines(text)) {
        const std::string key = "PRETTY_NAME=";
        // The first line that begins with the key wins; a key preceded by spaces does not match.
        if (line.compare(0, key.size(), key) == 0) return Ansi(Unquote(line.substr(key.size())));
    }
    return {};
}

std::string OSProductName() {
    // A set variable is used even when its file cannot be read, giving an empty name rather than
    // falling back.
    if (const char* path = std::getenv("TERVIO_OS_RELEASE"); path && *path) return OSProductNameFrom(path);
    // /usr/lib/os-release is read only when /etc/os-release does not exist; an existing but
    // unreadable /etc file gives an empty name.
    if (fs::FileExists("/etc/os-release")) return OSProductNameFrom("/etc/os-release");
    return OSProductNameFrom("/usr/lib/os-release");
}

std::string OSServicePack() { return {}; }

OSVersionNumbers OSVersionFromRelease(const std::string& release) {
    OSVersionNumbers numbers;
    std::size_t pos = 0;
    // "6.1.0-18-amd64" gives 6, 1, 0: parsing stops at the '-'. "5.0.3" gives 5.1.3 by the rule
    // below.
    numbers.Major = LeadingNumber(release, pos);
    if (pos < release.size() && release[pos] == '.') numbers.Minor = LeadingNumber(release, ++pos);
    if (pos < release.size() && release[pos] == '.') numbers.Build = LeadingNumber(release, ++pos);
    // The callers take 5.0 for Windows 2000 and then skip the port list; no Linux is Windows 2000.
    if (numbers.Major == 5 && numbers.Minor == 0) numbers.Minor = 1;
    return numbers;
}

OSVersionNumbers OSVersion() {
    utsname name {};
    // A failed uname gives 0.0.0.
    if (::uname(&name) != 0) return OSVersionFromRelease("");
    return OSVersionFromRelease(name.release);
}

bool IsAdministratorOf(unsigned effective_uid, const std::vector<std::string>& group_names) {
    // Uid 0 is enough on its own; group names compare exactly and case-sensitively.
    if (effective_uid == 0) return true;
    return std::any_of(group_names.begin(), group_names.end(),
                       [](const std::string& name) { return name == "sudo" || name == "wheel" || name == "admin"; });
}

bool IsAdministrator() {
    // The first call counts the supplementary groups; one slot is spare. When the second call
    // fails (-1), the list is emptied.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)) + 1);
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    // POSIX leaves it open whether getgroups includes the effective group, so it is added here; a
    // duplicate only repeats a name.
    groups.push_back(::getegid());
    std::vector<std::string> names;
    for (const gid_t gid : groups) {
        group entry {};
        group* found = nullptr;
        std::vector<char> buffer(16384);
        // A group id with no entry, or one whose entry does not fit the buffer, contributes no
        // name.
        if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) names.push_back(found->gr_name);
    }
    return IsAdministratorOf(static_cast<unsigned>(::geteuid()), names);
}

std::string InternetExplorerVersion() { return {}; }

}  // namespace platform
