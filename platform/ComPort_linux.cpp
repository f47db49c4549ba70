// The serial port on Linux: a tty device in raw mode, held exclusively through flock, polled without
// waiting on reads.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/ComPort_linux.h"

namespace platform {

namespace {

// Builds the text of an EComPort from the context and the system's description of error.
std::string SystemMessage(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Only the listed rates have a constant here; 14400, say, throws EComPort with EINVAL before the
// port's terminal settings are touched.
speed_t SpeedOf(int baud) {
    switch (baud) {
        case 110: return B110;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        default: throw EComPort("Unsupported baud rate " + std::to_string(baud), EINVAL);
    }
}

// dbEight and any value outside the enum both give CS8.
tcflag_t DataBitsFlag(TDataBits bits) {
    switch (bits) {
        case TDataBits::dbFive: return CS5;
        case TDataBits::dbSix: return CS6;
        case TDataBits::dbSeven: return CS7;
        case TDataBits::dbEight: break;
    }
    return CS8;
}

class SerialDevice final : public ComConnection {
public:
    SerialDevice(const std::string& path, const TComPort& settings) : path_(path) {
        // O_NONBLOCK keeps open from waiting for carrier and makes reads and writes return at
        // once; O_NOCTTY keeps the port from becoming the controlling terminal.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw EComPort(SystemMessage("Unable to open com port " + path, errno), errno);
        // A destructor does not run when a constructor throws, so any failure after open, from
        // flock or Configure, closes the descriptor in the catch below.
        try {
            // TIOCEXCL does not keep root out; a lock on the open file does, for every program that asks.
            if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
                const int e = errno;
                throw EComPort(SystemMessage("Com port " + path + " is in use", e), e);
            }
            // Configuring only after the lock is held leaves a port that another holder is using
            // untouched.
            Configure(settings);
        } catch (...) {
            ::close(fd_);
            throw;
        }
    }

    ~SerialDevice() override {
        if (fd_ >= 0) ::close(fd_);
    }

    // Drops received bytes that have not been read yet; queued output is kept.
    void ClearInput() override {
        if (::tcflush(fd_, TCIFLUSH) != 0) throw EComPort(SystemMessage("Clearing the input buffer failed", errno), errno);
    }

    // Returns the number of bytes written, which falls short of count only when timeout_ms runs
    // out while the driver's buffer stays full; with timeout_ms 0, a full buffer ends the call
    // after one attempt.
    std::size_t Write(const std::uint8_t* data, std::size_t count, unsigned timeout_ms) override {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(fd_, data + done, count - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) throw EComPort(SystemMessage("Writing to the com port failed", errno), errno);
            // Measured against a fixed deadline, so all EAGAIN and poll rounds together stay
            // within timeout_ms.
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLOUT, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno != EINTR) throw EComPort(SystemMessage("Writing to the com port failed", errno), errno);
            // A poll timeout just loops back for one more write before the deadline check breaks
            // out; an error or hangup without POLLOUT means the device is gone.
            if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT))
                throw EComPort("Writing to the com port failed: the device is gone", EIO);
        }
        return done;
    }

    // Takes only what is already buffered: with VMIN and VTIME at 0 and O_NONBLOCK set, an empty
    // buffer gives 0 or EAGAIN and ends the loop, so the result is anywhere from 0 to count.
    std::size_t Read(std::uint8_t* data, std::size_t count) override {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(fd_, data + done, count - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || errno == EAGAIN) break;
            throw EComPort(SystemMessage("Reading from the com port failed", errno), errno);
        }
        return done;
    }

private:
    // Starting from the current termios keeps every field that RequestedLineSettings leaves alone;
    // tcgetattr fails when the path is not a terminal.
    void Configure(const TComPort& settings) {
        termios current{};
        if (::tcgetattr(fd_, &current) != 0)
            throw EComPort(SystemMessage("Com port " + path_ + " is no serial device", errno), errno);
        termios t = RequestedLineSettings(current, settings);
        const TComFlowControl& flow = settings.FlowControl();
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
            // A pseudo-terminal has no parity; depending on its state it may refuse the parity bits.
            const int e = errno;
            if (e != EINVAL || !(t.c_cflag & PARENB) || !IsPseudoTerminal())
                throw EComPort(SystemMessage("Setting up com port " + path_ + " failed", e), e);
            // Only parity is dropped and every other setting is kept, so such a pseudo-terminal
            // runs without the requested parity; other devices and other errors still throw.
            t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
            if (::tcsetattr(fd_, TCSANOW, &t) != 0)
                throw EComPort(SystemMessage("Setting up com port " + path_ + " failed", errno), errno);
        }
        // The modem lines are set after the line settings; DTR and RTS are raised in every mode
        // except their explicit disable.
        SetLine(TIOCM_DTR, flow.ControlDTR != TDTRFlowControl::dtrDisable);
        SetLine(TIOCM_RTS, flow.ControlRTS != TRTSFlowControl::rtsDisable);
    }

    bool IsPseudoTerminal() const {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
        const unsigned m = major(st.st_rdev);
        return m >= 136 && m <= 143;  // the Unix 98 pseudo-terminal slaves
    }

    // A pseudo-terminal has no modem lines and refuses them; that is no error.
    void SetLine(int line, bool on) {
        if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return;
        if (errno == ENOTTY || errno == EINVAL || errno == ENOTSUP) return;
        throw EComPort(SystemMessage("Setting the modem lines of " + path_ + " failed", errno), errno);
    }

    std::string path_;
    int fd_ = -1;
};

}  // namespace

// Clears each c_cflag bit it may set before setting the requested ones, so nothing of the earlier
// state survives; e.g. seven data bits with even parity give CS7 | PARENB without PARODD.
termios RequestedLineSettings(const termios& current, const TComPort& settings) {
    termios t = current;
    ::cfmakeraw(&t);
    const speed_t speed = SpeedOf(settings.BaudRate());
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    t.c_cflag |= DataBitsFlag(settings.DataBits()) | CLOCAL | CREAD;
    switch (settings.Parity().Bits) {
        case TParityBits::prNone: break;
        case TParityBits::prOdd: t.c_cflag |= PARENB | PARODD; break;
        case TParityBits::prEven: t.c_cflag |= PARENB; break;
        // CMSPAR makes the parity sticky: with PARODD the bit is always 1, and without it always
        // 0.
        case TParityBits::prMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case TParityBits::prSpace: t.c_cflag |= PARENB | CMSPAR; break;
    }
    // Without a parity check the received bytes pass as they are, as the component's default has it, whatever
    // the terminal was set to before.
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    if (settings.Parity().Check) t.c_iflag |= INPCK;
    // Any stop-bit setting other than one selects two.
    if (settings.StopBits() != TStopBits::sbOneStopBit) t.c_cflag |= CSTOPB;
    const TComFlowControl& flow = settings.FlowControl();
    if (flow.OutCTSFlow) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (flow.XonXoffOut) t.c_iflag |= IXON;
    if (flow.XonXoffIn) t.c_iflag |= IXOFF;
    // The XON and XOFF characters are stored even when both flags are off.
    t.c_cc[VSTART] = flow.XonChar;
    t.c_cc[VSTOP] = flow.XoffChar;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return t;
}

std::unique_ptr<ComConnection> OpenSerialDevice(const std::string& device_path, const TComPort& settings) {
    return std::make_unique<SerialDevice>(device_path, settings);
}

}  // namespace platform
