#pragma once
// The running processes, as a snapshot of their executable file names.

#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
    int Pid = 0;
    // The names the process goes by: its command name (comm), the base name of its executable, and the
    // base name of its first argument, each once.
    std::vector<std::string> Names;
};

// A snapshot of the processes under proc_root; processes that end while it is taken are left out.
std::vector<ProcessEntry> RunningProcesses(const std::string& proc_root = "/proc");

}  // namespace platform
