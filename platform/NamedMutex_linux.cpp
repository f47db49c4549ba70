#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/printf.h>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/Translation.h"

namespace platform {

namespace {

bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// A folder is ours to keep locks in when it is a real folder (not a link), owned by us, that nobody else
// may write to.
bool IsPrivateFolder(const std::string& path, bool needPrivate) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return needPrivate ? (st.st_mode & 077) == 0 : (st.st_mode & 022) == 0;
}

// Whether the descriptor still refers to the file at path: a holder removes the file on release, and a
// lock taken on a removed file guards nothing.
bool StillNamed(int fd, const std::string& path) {
    struct stat open_st {}, path_st {};
    if (::fstat(fd, &open_st) != 0 || ::stat(path.c_str(), &path_st) != 0) return false;
    return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

}  // namespace

std::string RuntimeFolder(std::string* error) {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
        std::string folder = xdg;
        if (IsPrivateFolder(folder, false)) return folder.back() == '/' ? folder : folder + "/";
    }
    // The reasons reach the user's log, in the user's language.
    const std::string folder = "/tmp/tervio-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        Fail(error, fmt::sprintf(_(Ansi("Der Ordner %s für Sperren kann nicht angelegt werden: %s")), folder,
                                 std::strerror(errno)));
        return {};
    }
    if (!IsPrivateFolder(folder, true)) {
        Fail(error, fmt::sprintf(_(Ansi("Der Ordner %s für Sperren gehört nicht allein diesem Benutzer und wird "
                                       "nicht benutzt.")),
                                 folder));
        return {};
    }
    return folder + "/";
}

LockFileResult TakeLockFile(const std::string& path, int& fd, std::string* error) {
    fd = -1;
    if (fs::FaultInjected(fs::FileOp::Write, path, error)) return LockFileResult::Failed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            Fail(error, ErrnoText("cannot open", path));
            return LockFileResult::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return LockFileResult::Held;
        if (StillNamed(fd, path)) return LockFileResult::Locked;
        ::close(fd);
        fd = -1;
    }
    Fail(error, "the lock file " + path + " keeps being replaced");
    return LockFileResult::Failed;
}

void RemoveLockFile(const std::string& path, int fd) {
    if (StillNamed(fd, path)) ::unlink(path.c_str());
    ::flock(fd, LOCK_UN);
}

std::string MutexFileName(const std::string& name) {
    std::uint32_t hash = 2166136261u;
    std::string file = "tervio-mutex-";
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.';
        file += keep ? c : '_';
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return file + "-" + hex + ".lock";
}

bool NamedMutex::TryLock() {
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
    owned_ = true;
    return true;
}

bool NamedMutex::Create(const std::string& name, std::string* error) {
    Close();
    const std::string folder = RuntimeFolder(error);
    if (folder.empty()) return false;
    path_ = folder + MutexFileName(name);
    switch (TakeLockFile(path_, fd_, error)) {
        case LockFileResult::Locked:
            owned_ = true;
            return true;
        case LockFileResult::Held:  // another process holds it: opened, not owned
            return true;
        case LockFileResult::Failed:
            break;
    }
    return false;
}

NamedMutex::WaitResult NamedMutex::OpenAndWait(const std::string& name, unsigned timeoutMs) {
    Close();
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return WaitResult::Failed;
    path_ = folder + MutexFileName(name);
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) return errno == ENOENT ? WaitResult::NotFound : WaitResult::Failed;

    // Measured on the monotonic scale: a change of the local time (summer time ending) must not stretch the
    // wait or cut it short.
    Clock& clock = GetClock();
    const std::int64_t deadline = clock.MonotonicMs() + timeoutMs;
    while (!TryLock()) {
        if (clock.MonotonicMs() >= deadline) {
            ::close(fd_);
            fd_ = -1;
            return WaitResult::TimedOut;
        }
        clock.Sleep(50);
    }
    // Released by its holder, who removed the file: there is no mutex left to hold, and the name may
    // already be another's.
    if (!StillNamed(fd_, path_)) {
        owned_ = false;
        ::close(fd_);
        fd_ = -1;
    }
    return WaitResult::Acquired;
}

void NamedMutex::Release() {
    if (!owned_) return;
    // A process that finds the file later finds a held mutex or none.
    RemoveLockFile(path_, fd_);
    owned_ = false;
}

void NamedMutex::Close() {
    if (fd_ < 0) return;
    Release();
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
