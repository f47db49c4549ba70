#pragma once
// The running processes, as a snapshot of their executable file names.

#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
    int Pid = 0;
    // The names the process goes by, each once: the base name of its executable and of its first
    // argument, and its command name (comm) unless the kernel may have cut it short.
    std::vector<std::string> Names;
};

// A snapshot of the processes under proc_root; processes that end while it is taken are left out.
std::vector<ProcessEntry> RunningProcesses(const std::string& proc_root = "/proc");

}  // namespace platform
