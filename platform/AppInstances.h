#pragma once
// One running instance per program file: the first process started from a program file keeps a lock for it
// and listens on a local socket; a later one started from the same file (the same real path) hands its
// command line to the first through that socket and ends. Lock and socket lie in the user's runtime folder
// (platform/NamedMutex.h), never in the program folder, so a later instance reads and writes none of the
// program's files. A copy of the program in another folder is another program.

#include <string>
#include <vector>

namespace platform {

class AppInstances {
public:
    enum class Role {
        First,  // no earlier instance runs: go on, and watch Descriptor() for the command lines of later ones
        Other,  // an earlier instance runs and has been handed the command line: end
    };

    AppInstances() = default;
    ~AppInstances() { Release(); }
    AppInstances(const AppInstances&) = delete;
    AppInstances& operator=(const AppInstances&) = delete;

    // When the runtime folder or the lock cannot be used, the result is First (the program runs rather than
    // not at all) with the reason in *error; a First that cannot listen says so there too.
    Role Claim(const std::string& programPath, const std::vector<std::string>& commandLine,
               std::string* error = nullptr);

    // The listening socket, readable when a later instance has connected; -1 when there is none.
    int Descriptor() const { return listen_fd_; }
    // The command lines handed over since the last call. Connections of other users are refused; a peer
    // that stalls is given up after a second.
    std::vector<std::vector<std::string>> TakeCommandLines();
    // Stops guarding the program file: a later instance started from now on is the first.
    void Release();

    // The socket and lock files' common stem for a program file (runtime folder + name without suffix).
    static std::string InstanceStem(const std::string& runtimeFolder, const std::string& programPath);

private:
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::string socket_path_;
};

}  // namespace platform
