#pragma once
// Named mutexes between the processes of one user: the client holds one while it runs and another while it
// hands over to the launcher, which waits on the second before it touches any file. A mutex is a lock on a
// file in the user's runtime folder; the system drops the lock when its process ends, so a holder that dies
// leaves the mutex free (abandoned), as a mutex of an ended process is.

#include <string>

namespace platform {

// The user's runtime folder, with a trailing separator: $XDG_RUNTIME_DIR when it is a folder of ours, else a
// folder "tervio-<uid>" under /tmp that only we may enter. Empty (and the reason in *error) when neither is
// usable, for example when the /tmp folder exists but belongs to someone else.
std::string RuntimeFolder(std::string* error = nullptr);

// A lock on a file that its holder removes when it lets go. Taking it opens the file (creating it) and locks
// it without waiting; a lock taken on a file that its holder removed meanwhile guards nothing, so the name
// is opened again. Locked and Held leave the file open in fd; Failed leaves fd -1 and the reason in *error.
enum class LockFileResult { Locked, Held, Failed };
LockFileResult TakeLockFile(const std::string& path, int& fd, std::string* error = nullptr);
// Lets go of a lock taken by TakeLockFile: the file is removed while it is still locked (and only when it is
// still the file at path), so that whoever opens the name afterwards finds a held lock or a new file, never
// a free lock on a file that a third process holds under the same name. The descriptor stays open.
void RemoveLockFile(const std::string& path, int fd);

// The lock file's name for a mutex name: letters, digits, "-" and "." stay, every other character becomes
// "_"; a hash of the whole name keeps names apart that differ only there.
std::string MutexFileName(const std::string& name);

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex() { Close(); }
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates the mutex with initial ownership. True when it could be created or opened; Owned() tells
    // whether this process now holds it (false when another process holds it). False, with the reason in
    // *error, when no lock file could be made: the handle then stays closed.
    bool Create(const std::string& name, std::string* error = nullptr);

    enum class WaitResult {
        NotFound,   // no such mutex: nobody holds it or has released it since
        Acquired,   // it was free or became free (released or abandoned) within the time
        TimedOut,   // another process still holds it
        Failed,     // the runtime folder or the lock file could not be used
    };
    // Opens an existing mutex and waits up to timeoutMs for it, through the clock's sleeps. Acquired keeps
    // the mutex owned until Release or Close when it still exists; one that its holder removed on release is
    // not held afterwards.
    WaitResult OpenAndWait(const std::string& name, unsigned timeoutMs);

    // Gives up ownership; the lock file is removed, so that a later wait finds no mutex.
    void Release();
    // Releases when owned and closes the handle.
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    bool Owned() const { return owned_; }
    const std::string& Path() const { return path_; }

private:
    bool TryLock();
    int fd_ = -1;
    bool owned_ = false;
    std::string path_;
};

}  // namespace platform
