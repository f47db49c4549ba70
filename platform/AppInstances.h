#pragma once
// One running instance per program file: the first process started from a program file keeps a lock for it
// and listens on a local socket; a later one started from the same file (the same real path) hands its
// command line to the first through that socket and ends. A copy of the program in another folder is
// another program.
//
// The lock is a hidden file beside the program file, in the program folder, which is the user's own: every
// start finds it there whatever its environment says (a start with a runtime folder and one without find
// the same lock), and no other user can make it in advance. The first instance makes it and removes it at
// its end; a later one only opens it, and writes none of the program's files. A program folder that takes
// no lock (read-only) leaves the runtime folder's lock in its place, which only starts that share the
// runtime folder see. The socket has an abstract name (no file) made from the user and the program file's
// real path; an abstract name is anybody's to take, so only a listener of this user is the first instance,
// and a later start never waits for the listener longer than a bounded time.

#include <string>
#include <vector>

namespace platform {

// Something the guard has to tell about a start, which runs (or ends) all the same. Its text is made when it
// is asked for, in the language of the catalogue bound then: the guard decides before the program binds its
// catalogue and opens its log.
struct InstanceNote {
    enum class Kind {
        LockInRuntimeFolder,  // the lock path cannot be made (reason); the runtime folder's, other, stands in
        NoLock,               // no lock at all (reason, other): the program runs unguarded
        NotListening,         // the first instance cannot take the command lines of later ones (reason)
        ForeignListener,      // the socket name path is held by another user, whose id is reason
        NoAnswer,             // the earlier instance that holds the lock path took no command line
    };
    Kind kind;
    std::string path;
    std::string reason;
    std::string other;

    std::string Text() const;
};

// The texts of notes, one after the other, as one log record takes them.
std::string NotesText(const std::vector<InstanceNote>& notes);

class AppInstances {
public:
    enum class Role {
        First,  // no earlier instance runs: go on, and watch Descriptor() for the command lines of later ones
        Other,  // an earlier instance runs: end (Notes() says why when it could not be handed the command line)
    };

    AppInstances() = default;
    ~AppInstances() { Release(); }
    AppInstances(const AppInstances&) = delete;
    AppInstances& operator=(const AppInstances&) = delete;

    // When the lock cannot be used, the result is First (the program runs rather than not at all). What the
    // program's log should say about the claim is in Notes() afterwards: nothing for a start that handed its
    // command line over.
    Role Claim(const std::string& programPath, const std::vector<std::string>& commandLine);
    const std::vector<InstanceNote>& Notes() const { return notes_; }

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
    // The abstract name (without its leading zero byte) on which this user's first instance of a program
    // file listens.
    static std::string SocketName(const std::string& programPath);
    // A connection to the first instance of a program file, which must be one of this user's processes; -1
    // when none listens (yet) or its listener takes no connection now.
    static int ConnectToFirst(const std::string& programPath);

private:
    void Listen(const std::string& programPath);
    void Note(InstanceNote note);

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::string lock_path_;
    std::vector<InstanceNote> notes_;
};

}  // namespace platform
