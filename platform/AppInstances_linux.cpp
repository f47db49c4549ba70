#include "platform/AppInstances.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool SendCommandLine(const std::string& path, const std::vector<std::string>& commandLine) {
    sockaddr_un address;
    if (!SocketAddress(path, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::string bytes;
        for (const std::string& arg : commandLine) bytes.append(arg).push_back('\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        sent = done == bytes.size();
    }
    ::close(fd);
    return sent;
}

bool PeerIsUs(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::geteuid();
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

std::string AppInstances::InstanceStem(const std::string& runtimeFolder, const std::string& programPath) {
    std::string real = programPath;
    if (char* resolved = ::realpath(programPath.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
    }
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : real) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return runtimeFolder + "tervio-instance-" + hex;
}

void AppInstances::Release() {
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(socket_path_.c_str());
        listen_fd_ = -1;
    }
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
}

AppInstances::Role AppInstances::Claim(const std::string& programPath, const std::vector<std::string>& commandLine,
                                       std::string* error) {
    const std::string folder = RuntimeFolder(error);
    if (folder.empty()) return Role::First;
    const std::string stem = InstanceStem(folder, programPath);
    const std::string lockPath = stem + ".lock";
    socket_path_ = stem + ".sock";

    lock_fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) {
        Note(error, "cannot open " + lockPath + ": " + std::strerror(errno));
        return Role::First;
    }
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
        Clock& clock = GetClock();
        for (int attempt = 0; attempt < ConnectAttempts; ++attempt) {
            if (SendCommandLine(socket_path_, commandLine)) return Role::Other;
            clock.Sleep(ConnectPauseMs);
        }
        Note(error, "an earlier instance runs but takes no command line at " + socket_path_);
        return Role::Other;
    }

    // We hold the lock, so a socket file left there belongs to an instance that ended.
    ::unlink(socket_path_.c_str());
    sockaddr_un address;
    if (!SocketAddress(socket_path_, address)) {
        Note(error, "the socket path " + socket_path_ + " is too long");
        return Role::First;
    }
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
        Note(error, "cannot listen at " + socket_path_ + ": " + std::strerror(errno));
        if (listen_fd_ >= 0) ::close(listen_fd_);
        listen_fd_ = -1;
    }
    return Role::First;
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
