#pragma once
// Facts about the operating system and the user that the system report and the envelope header name.

#include <string>
#include <vector>

namespace platform {

struct OSVersionNumbers {
    int Major = 0;
    int Minor = 0;
    int Build = 0;
};

// The operating system's product name: PRETTY_NAME of the os-release file (TERVIO_OS_RELEASE, else
// /etc/os-release, else /usr/lib/os-release), in Windows-1252; empty when none can be read.
std::string OSProductName();
// The product name of a given os-release file.
std::string OSProductNameFrom(const std::string& os_release_path);
// The text of the installed service pack: Linux has none, so always empty.
std::string OSServicePack();
// The kernel's version numbers (major, minor, patch level of uname's release). A version test for
// Windows 2000 (5.0) must never hold on Linux, so a 5.0 kernel reads as 5.1.
OSVersionNumbers OSVersion();
// The numbers of a kernel release text such as "6.1.0-18-amd64", with the same rule.
OSVersionNumbers OSVersionFromRelease(const std::string& release);
// Whether the user runs with administrator rights: effective user id 0, or membership in one of the
// groups that administer the system ("sudo", "wheel", "admin").
bool IsAdministrator();
// The same rule for a given effective user id and the names of the user's groups.
bool IsAdministratorOf(unsigned effective_uid, const std::vector<std::string>& group_names);
// The Internet Explorer version: there is none.
std::string InternetExplorerVersion();

}  // namespace platform
