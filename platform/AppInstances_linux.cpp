#include "platform/AppInstances.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Clock.h"
#include "platform/NamedMutex.h"

namespace platform {

namespace {

constexpr std::size_t MaxCommandLineBytes = 65536;
constexpr int PeerTimeoutMs = 1000;
// A second instance that starts while the first is between taking its lock and listening waits this long.
constexpr int ConnectAttempts = 40;
constexpr unsigned ConnectPauseMs = 50;

bool Note(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

std::string RealPath(const std::string& path) {
    std::string real = path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
    }
    return real;
}

// A name for the user's instances of a program file: the user and a hash of the program file's real path.
std::string InstanceName(const std::string& programPath) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : RealPath(programPath)) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char name[64];
    std::snprintf(name, sizeof name, "tervio-instance-%u-%016llx", static_cast<unsigned>(::geteuid()),
                  static_cast<unsigned long long>(hash));
    return name;
}

// The abstract socket address of a program file's first instance; its length counts, not a terminating zero.
socklen_t InstanceAddress(const std::string& programPath, sockaddr_un& address) {
    const std::string name = InstanceName(programPath);
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] stays 0: abstract
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The lock beside the program file. A program folder that cannot be written (installed by another user)
// holds none: the runtime folder's stands in.
LockFileResult TakeInstanceLock(const std::string& programPath, std::string& path, int& fd, std::string* error) {
    path = AppInstances::LockFilePath(programPath);
    const LockFileResult result = TakeLockFile(path, fd, error);
    if (result != LockFileResult::Failed) return result;
    const std::string folder = RuntimeFolder(error);
    if (folder.empty()) return result;
    path = folder + InstanceName(programPath) + ".lock";
    return TakeLockFile(path, fd, error);
}

bool PeerIsUs(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::geteuid();
}

bool SendCommandLine(const std::string& programPath, const std::vector<std::string>& commandLine) {
    const int fd = AppInstances::ConnectToFirst(programPath);
    if (fd < 0) return false;
    std::string bytes;
    for (const std::string& arg : commandLine) bytes.append(arg).push_back('\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == bytes.size();
}

bool ReadCommandLine(int fd, std::vector<std::string>& commandLine) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, PeerTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return false;
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > MaxCommandLineBytes) return false;
    }
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) return false;  // cut short
        commandLine.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string AppInstances::LockFilePath(const std::string& programPath) {
    const std::string real = RealPath(programPath);
    const std::size_t slash = real.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
    return folder + "." + real.substr(slash == std::string::npos ? 0 : slash + 1) + ".instance";
}

int AppInstances::ConnectToFirst(const std::string& programPath) {
    sockaddr_un address;
    const socklen_t length = InstanceAddress(programPath, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // An abstract name is anybody's to take: only a process of this user is the first instance.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || !PeerIsUs(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void AppInstances::Release() {
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    if (lock_fd_ >= 0) {
        RemoveLockFile(lock_path_, lock_fd_);
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
}

AppInstances::Role AppInstances::Claim(const std::string& programPath, const std::vector<std::string>& commandLine,
                                       std::string* error) {
    Release();
    // An earlier instance holds the lock: it takes the command line. It may be between taking the lock and
    // listening, or between its last listening and letting go of the lock: then the lock is tried again.
    Clock& clock = GetClock();
    for (int attempt = 0; attempt < ConnectAttempts; ++attempt) {
        int fd = -1;
        switch (TakeInstanceLock(programPath, lock_path_, fd, error)) {
            case LockFileResult::Failed:
                return Role::First;
            case LockFileResult::Locked:
                lock_fd_ = fd;
                Listen(programPath, error);
                return Role::First;
            case LockFileResult::Held:
                ::close(fd);
                break;
        }
        if (SendCommandLine(programPath, commandLine)) return Role::Other;
        clock.Sleep(ConnectPauseMs);
    }
    Note(error, "an earlier instance runs but takes no command line: " + lock_path_);
    return Role::Other;
}

void AppInstances::Listen(const std::string& programPath, std::string* error) {
    sockaddr_un address;
    const socklen_t length = InstanceAddress(programPath, address);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
        Note(error, std::string("cannot listen for later instances: ") + std::strerror(errno));
        if (listen_fd_ >= 0) ::close(listen_fd_);
        listen_fd_ = -1;
    }
}

std::vector<std::vector<std::string>> AppInstances::TakeCommandLines() {
    std::vector<std::vector<std::string>> lines;
    if (listen_fd_ < 0) return lines;
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;  // none waiting
        }
        std::vector<std::string> commandLine;
        if (PeerIsUs(fd) && ReadCommandLine(fd, commandLine)) lines.push_back(std::move(commandLine));
        ::close(fd);
    }
    return lines;
}

}  // namespace platform
