#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ProcessList.h"

namespace platform {

namespace sfs = std::filesystem;

namespace {

constexpr std::size_t MaxCommandNameLength = 15;

std::string BaseName(std::string path) {
    const std::string deleted = " (deleted)";  // the kernel's mark on an executable replaced on disk
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AddName(std::vector<std::string>& names, const std::string& name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

std::vector<ProcessEntry> RunningProcesses(const std::string& proc_root) {
    std::vector<ProcessEntry> processes;
    std::error_code ec;
    for (sfs::directory_iterator it(proc_root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid_text = it->path().filename().string();
        if (pid_text.empty() || pid_text.size() > 9 || !std::all_of(pid_text.begin(), pid_text.end(),
                                             [](unsigned char c) { return std::isdigit(c); }))
            continue;
        ProcessEntry entry;
        entry.Pid = std::stoi(pid_text);
        std::string comm;
        if (!fs::ReadFile((it->path() / "comm").string(), comm)) continue;  // gone already
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        std::error_code link_ec;
        const auto exe = sfs::read_symlink(it->path() / "exe", link_ec);
        if (!link_ec) AddName(entry.Names, BaseName(exe.string()));
        std::string cmdline;
        if (fs::ReadFile((it->path() / "cmdline").string(), cmdline))
            AddName(entry.Names, BaseName(cmdline.substr(0, cmdline.find('\0'))));
        // The kernel cuts the command name to its first 15 bytes: a name of that length may be the head of
        // a longer one, and a shorter name in a list must not match it. It counts only when it is surely
        // whole, or when it is all that is known of the process (a kernel thread).
        if (comm.size() < MaxCommandNameLength || entry.Names.empty()) AddName(entry.Names, comm);
        processes.push_back(std::move(entry));
    }
    std::sort(processes.begin(), processes.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.Pid < b.Pid; });
    return processes;
}

}  // namespace platform
