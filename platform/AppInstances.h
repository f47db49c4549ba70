#pragma once
// One running instance per program file: the first process started from a program file keeps a lock for it
// and listens on a local socket; a later one started from the same file (the same real path) hands its
// command line to the first through that socket and ends. A copy of the program in another folder is
// another program.
//
// The lock is a hidden file beside the program file, in the program folder, which is the user's own: every
// start finds it there whatever its environment says (a start with a runtime folder and one without find
// the same lock), and no other user can make it in advance. The first instance makes it and removes it at
// its end; a later one only opens it, and writes none of the program's files. The socket has an abstract
// name (no file) made from the user and the program file's real path.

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

    // When the lock cannot be used, the result is First (the program runs rather than not at all) with the
    // reason in *error; a First that cannot listen says so there too.
    Role Claim(const std::string& programPath, const std::vector<std::string>& commandLine,
               std::string* error = nullptr);

    // The listening socket, readable when a later instance has connected; -1 when there is none.
    int Descriptor() const { return listen_fd_; }
    // The command lines handed over since the last call. Connections of other users are refused; a peer
    // that stalls is given up after a second.
    std::vector<std::vector<std::string>> TakeCommandLines();
    // Stops guarding the program file and removes the lock file: a later instance started from now on is
    // the first.
    void Release();

    // The lock file of a program file: program folder + "." + program file name + ".instance".
    static std::string LockFilePath(const std::string& programPath);
    // A connection to the first instance of a program file, which must be one of this user's processes; -1
    // when none listens (yet).
    static int ConnectToFirst(const std::string& programPath);

private:
    void Listen(const std::string& programPath, std::string* error);

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::string lock_path_;
};

}  // namespace platform
