/*
 * Serves a ScannerDevice on a pseudo-terminal in real time. The constructor opens the master,
 * holds the slave open and only then starts the serving thread. That thread polls the master and a
 * stop pipe, feeds arriving bytes to the device and writes reply chunks back when the steady clock
 * says they are due. The device and the last violation are shared with callers under mutex_, and
 * the violation count is atomic.
 */
#include "tools/scanner-sim/PtyScanner.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace scannersim {

namespace {

using SteadyClock = std::chrono::steady_clock;
// A request begun and not finished within this time is forgotten, as a scanner's inter-byte time-out does.
constexpr auto RequestTimeout = std::chrono::milliseconds(200);

std::runtime_error SystemError(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

PtyScanner::PtyScanner(ScannerDevice device) : device_(std::move(device)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) throw SystemError("posix_openpt");
    char name[256];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        throw SystemError("pseudo-terminal set-up");
    }
    slave_path_ = name;
    // Holding the slave side open keeps the master from seeing hang-ups between the client's sessions.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (slave_ < 0 || ::pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // The error is built before the descriptors are closed, so its message reports the set-up
        // failure and not whatever close leaves in errno.
        const auto error = SystemError("pseudo-terminal set-up");
        if (slave_ >= 0) ::close(slave_);
        ::close(master_);
        throw error;
    }
    // The thread starts last, once every descriptor it uses is open, so a throw above never leaves
    // a running thread behind.
    thread_ = std::thread([this] { Serve(); });
}

PtyScanner::~PtyScanner() {
    // The thread is joined first so that it never polls or writes a descriptor after it is closed.
    Stop();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    for (int fd : stop_pipe_)
        if (fd >= 0) ::close(fd);
}

void PtyScanner::Stop() {
    // A second call, or the destructor after an explicit Stop, finds the thread already joined and
    // does nothing.
    if (!thread_.joinable()) return;
    // One byte is enough: the thread returns as soon as the pipe's read end is readable, and the
    // byte is never read.
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_pipe_[1], &b, 1);
    thread_.join();
}

std::string PtyScanner::LastViolation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_violation_;
}

std::string PtyScanner::CheckLine() const {
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return std::string("tcgetattr: ") + std::strerror(errno);
    // Each problem appends its own text with a leading space, and an empty result means the line
    // passes; a failed tcgetattr also yields text, so it counts as a violation.
    std::string wrong;
    if (t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) wrong += " not raw (local modes)";
    if (t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF))
        wrong += " not raw (input modes)";
    if (t.c_oflag & OPOST) wrong += " output processing on";
    if ((t.c_cflag & CSIZE) != CS8) wrong += " not eight data bits";
    if (::cfgetospeed(&t) != B9600) wrong += " not 9600 baud";
    return wrong;
}

void PtyScanner::Serve() {
    std::deque<std::pair<SteadyClock::time_point, std::string>> outgoing;
    SteadyClock::time_point lastInput = SteadyClock::now();
    for (;;) {
        const auto now = SteadyClock::now();
        // Waits at most 50 ms, or until the first queued chunk is due if that is sooner: a chunk
        // due in 20 ms gives 20, one due in 120 ms gives 50.
        int timeout = 50;
        if (!outgoing.empty()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(outgoing.front().first - now).count();
            timeout = wait <= 0 ? 0 : static_cast<int>(wait < 50 ? wait : 50);
        }
        const bool due = !outgoing.empty() && outgoing.front().first <= now;
        // POLLOUT is asked for only when a chunk is due, since a writable master would otherwise
        // end every poll at once and spin the loop.
        pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (due ? POLLOUT : 0)), 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, due ? 50 : timeout) < 0 && errno != EINTR) return;
        // The stop pipe is checked before the master, so a stop wins over bytes that arrived at
        // the same moment.
        if (fds[1].revents & POLLIN) return;

        if (fds[0].revents & POLLIN) {
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                const auto arrived = SteadyClock::now();
                const std::string wrong = CheckLine();
                std::lock_guard<std::mutex> lock(mutex_);
                // Judged on arrival too, so that a late turn of this thread cannot glue a stale fragment to a
                // new request.
                if (device_.HasPartialRequest() && arrived - lastInput > RequestTimeout) device_.ResetInput();
                lastInput = arrived;
                // Bytes on a wrongly set line never reach the device, but they still move
                // lastInput for the time-out above.
                if (!wrong.empty()) {
                    ++violations_;
                    last_violation_ = wrong;
                } else {
                    // Replies are scheduled after the latest queued chunk, so answers to
                    // successive requests keep their order.
                    auto at = outgoing.empty() ? lastInput : std::max(lastInput, outgoing.back().first);
                    for (Chunk& c : device_.Receive(std::string(buffer, static_cast<std::size_t>(n)))) {
                        at += std::chrono::milliseconds(c.DelayMs);
                        outgoing.emplace_back(at, std::move(c.Bytes));
                    }
                }
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // No reader on the slave side; our own held descriptor makes this rare. Do not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Also checked on every turn, so a fragment is forgotten within about 50 ms of its
            // time-out even when no further byte arrives.
            if (device_.HasPartialRequest() && SteadyClock::now() - lastInput > RequestTimeout) device_.ResetInput();
        }

        while (!outgoing.empty() && outgoing.front().first <= SteadyClock::now()) {
            std::string& bytes = outgoing.front().second;
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n < 0) break;  // the client's input buffer is full: wait for it to read
            bytes.erase(0, static_cast<std::size_t>(n));
            // A partial write leaves the rest at the front, to be retried on a later turn.
            if (!bytes.empty()) break;
            outgoing.pop_front();
        }
    }
}

}  // namespace scannersim
