#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/PortProbe.h"

namespace platform {

bool CanOpenDeviceExclusively(const std::string& device_path) {
    // The same open and lock as the port component's, so that a port it holds is seen as taken; no
    // settings are applied, the device is only looked at.
    const int fd = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace platform
