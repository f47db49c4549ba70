#pragma once
// A first instance whose queue of connections is full, as when it hangs, or when another user's listener on
// its socket name takes none: a later start that connected and waited would wait for ever.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// Connects to the abstract socket name until its listener's queue takes no more; the connections stay open
// (the caller closes them). Empty when the queue did not fill.
inline std::vector<int> FillConnectionQueue(const std::string& socketName) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, socketName.data(), socketName.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketName.size());
    std::vector<int> queued;
    while (queued.size() < 1000) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        queued.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) return queued;
    }
    for (const int fd : queued) ::close(fd);
    return {};
}

}  // namespace testsupport
