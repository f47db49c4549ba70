/*
 * Turns SIGTERM, SIGINT and SIGHUP into a byte written to a pipe whose read end the caller polls.
 * write_end is set before the handlers are installed, so the handler always has a valid
 * descriptor.
 */
#include "platform/TerminationSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace platform {

namespace {

int write_end = -1;

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Async-signal-safe; a full pipe already says what this byte would.
    [[maybe_unused]] const ssize_t n = ::write(write_end, &byte, 1);
    errno = saved;
}

}  // namespace

int TerminationRequestDescriptor() {
    static int read_end = -1;
    if (read_end >= 0) return read_end;
    int fds[2];
    // Non-blocking, so the handler never stalls on a full pipe.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    write_end = fds[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that a signal interrupts elsewhere resume instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
    read_end = fds[0];
    return read_end;
}

}  // namespace platform
