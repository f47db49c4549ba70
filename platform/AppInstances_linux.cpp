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

#include <fmt/printf.h>

#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "platform/Text.h"
#include "platform/Translation.h"

namespace platform {

namespace {

constexpr std::size_t MaxCommandLineBytes = 65536;
constexpr int PeerTimeoutMs = 1000;
// A second instance that starts while the first is between taking its lock and listening waits this long.
constexpr int ConnectAttempts = 40;
constexpr unsigned ConnectPauseMs = 50;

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

// The user of the process at the other end of a connected socket.
bool PeerUser(int fd, uid_t& user) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
    user = cred.uid;
    return true;
}

// How the listener of a program file's socket name answered a connection.
enum class Listener {
    Ours,     // one of this user's processes: the first instance
    Foreign,  // another user's process took the name: not the first instance, whatever it answers
    None,     // nobody listens, or the listener takes no connection now (its queue is full)
};

// Connects without waiting: a listener whose queue is full (it takes no connections) would otherwise hold
// connect() for ever. fd is left open, blocking, for Ours only; owner is the foreign listener's user.
Listener Connect(const std::string& programPath, int& fd, uid_t& owner) {
    sockaddr_un address;
    const socklen_t length = InstanceAddress(programPath, address);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Listener::None;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int failure = 0;
        socklen_t size = sizeof failure;
        connected = ::poll(&p, 1, PeerTimeoutMs) == 1 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
    }
    uid_t peer = 0;
    if (!connected || !PeerUser(fd, peer)) {
        ::close(fd);
        fd = -1;
        return Listener::None;
    }
    if (peer != ::geteuid()) {
        owner = peer;
        ::close(fd);
        fd = -1;
        return Listener::Foreign;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return Listener::Ours;
}

bool PeerIsUs(int fd) {
    uid_t peer = 0;
    return PeerUser(fd, peer) && peer == ::geteuid();
}

// Sends the whole command line within the peer time limit: a first instance that stops reading does not
// hold the later start.
bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, PeerTimeoutMs) != 1) return false;
    }
    return true;
}

// The lock beside the program file. A program folder that takes none (read-only, installed by another user)
// leaves the runtime folder's in its place; the notes say so.
LockFileResult TakeInstanceLock(const std::string& programPath, std::string& path, int& fd,
                                std::vector<InstanceNote>& notes) {
    path = AppInstances::LockFilePath(programPath);
    std::string reason;
    const LockFileResult result = TakeLockFile(path, fd, &reason);
    if (result != LockFileResult::Failed) return result;
    std::string folderReason;
    const std::string folder = RuntimeFolder(&folderReason);
    if (folder.empty()) {
        notes.push_back({InstanceNote::Kind::NoLock, path, reason, folderReason});
        return result;
    }
    const std::string fallback = folder + InstanceName(programPath) + ".lock";
    notes.push_back({InstanceNote::Kind::LockInRuntimeFolder, path, reason, fallback});
    const LockFileResult second = TakeLockFile(fallback, fd, &folderReason);
    if (second == LockFileResult::Failed) notes.push_back({InstanceNote::Kind::NoLock, path, reason, folderReason});
    path = fallback;
    return second;
}

enum class HandOver { Taken, Foreign, NotTaken };

// Hands the command line to the first instance; owner is the user of a foreign listener.
HandOver SendCommandLine(const std::string& programPath, const std::vector<std::string>& commandLine, uid_t& owner) {
    int fd = -1;
    switch (Connect(programPath, fd, owner)) {
        case Listener::Foreign:
            return HandOver::Foreign;
        case Listener::None:
            return HandOver::NotTaken;
        case Listener::Ours:
            break;
    }
    std::string bytes;
    for (const std::string& arg : commandLine) bytes.append(arg).push_back('\0');
    const bool sent = SendAll(fd, bytes);
    ::close(fd);
    return sent ? HandOver::Taken : HandOver::NotTaken;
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

std::string AppInstances::SocketName(const std::string& programPath) { return InstanceName(programPath); }

int AppInstances::ConnectToFirst(const std::string& programPath) {
    int fd = -1;
    uid_t owner = 0;
    return Connect(programPath, fd, owner) == Listener::Ours ? fd : -1;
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

void AppInstances::Note(InstanceNote note) {
    for (const InstanceNote& known : notes_)
        if (known.kind == note.kind) return;
    notes_.push_back(std::move(note));
}

AppInstances::Role AppInstances::Claim(const std::string& programPath, const std::vector<std::string>& commandLine) {
    Release();
    notes_.clear();
    // An earlier instance holds the lock: it takes the command line. It may be between taking the lock and
    // listening, or between its last listening and letting go of the lock: then the lock is tried again. A
    // listener that is not ours is not that instance, and does not become it by waiting.
    Clock& clock = GetClock();
    for (int attempt = 0; attempt < ConnectAttempts; ++attempt) {
        int fd = -1;
        std::vector<InstanceNote> lockNotes;
        const LockFileResult lock = TakeInstanceLock(programPath, lock_path_, fd, lockNotes);
        for (InstanceNote& note : lockNotes) Note(std::move(note));
        switch (lock) {
            case LockFileResult::Failed:
                return Role::First;
            case LockFileResult::Locked:
                lock_fd_ = fd;
                Listen(programPath);
                return Role::First;
            case LockFileResult::Held:
                ::close(fd);
                break;
        }
        uid_t owner = 0;
        switch (SendCommandLine(programPath, commandLine, owner)) {
            case HandOver::Taken:
                notes_.clear();  // the running instance has told its own log what there was to tell
                return Role::Other;
            case HandOver::Foreign:
                Note({InstanceNote::Kind::ForeignListener, "@" + InstanceName(programPath), std::to_string(owner), {}});
                Note({InstanceNote::Kind::NoAnswer, lock_path_, {}, {}});
                return Role::Other;
            case HandOver::NotTaken:
                break;
        }
        clock.Sleep(ConnectPauseMs);
    }
    Note({InstanceNote::Kind::NoAnswer, lock_path_, {}, {}});
    return Role::Other;
}

void AppInstances::Listen(const std::string& programPath) {
    sockaddr_un address;
    const socklen_t length = InstanceAddress(programPath, address);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ >= 0 && ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::listen(listen_fd_, 8) == 0)
        return;
    const int failure = errno;
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    // Taken by another user: every later start would find that listener instead of this instance.
    int fd = -1;
    uid_t owner = 0;
    if (failure == EADDRINUSE && Connect(programPath, fd, owner) == Listener::Foreign)
        Note({InstanceNote::Kind::ForeignListener, "@" + InstanceName(programPath), std::to_string(owner), {}});
    if (fd >= 0) ::close(fd);
    Note({InstanceNote::Kind::NotListening, {}, std::strerror(failure), {}});
}

std::string InstanceNote::Text() const {
    switch (kind) {
        case Kind::LockInRuntimeFolder:
            return fmt::sprintf(_(Ansi("Die Sperre %s gegen einen zweiten Start kann nicht angelegt werden (%s); an "
                                       "ihrer Stelle gilt %s im Laufzeitordner, die nur Starts mit demselben "
                                       "Laufzeitordner sehen.")),
                                path, reason, other);
        case Kind::NoLock: {
            // A refused runtime folder is looked at again: its reason then comes in the language bound now.
            std::string folderReason;
            if (!RuntimeFolder(&folderReason).empty() || folderReason.empty()) folderReason = other;
            return fmt::sprintf(_(Ansi("Die Sperre %s gegen einen zweiten Start kann nicht angelegt werden (%s; "
                                       "%s); das Programm läuft ohne sie.")),
                                path, reason, folderReason);
        }
        case Kind::NotListening:
            return fmt::sprintf(_(Ansi("Spätere Starts können diesem Programm ihre Befehlszeile nicht übergeben: "
                                       "%s")),
                                reason);
        case Kind::ForeignListener:
            return fmt::sprintf(_(Ansi("Der lokale Socket %s gehört einem anderen Benutzer (Benutzer-ID %s), "
                                       "nicht dem laufenden Programm.")),
                                path, reason);
        case Kind::NoAnswer:
            return fmt::sprintf(_(Ansi("Das laufende Programm (Sperre %s) hat die Befehlszeile nicht angenommen; "
                                       "dieser Start endet.")),
                                path);
    }
    return {};
}

std::string NotesText(const std::vector<InstanceNote>& notes) {
    std::string text;
    for (const InstanceNote& note : notes) text += (text.empty() ? "" : " ") + note.Text();
    return text;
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
