// The serial device on Linux, tried on a pseudo-terminal: the line settings it makes, exclusive use,
// reads that never wait, input clearing, and errors as EComPort.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/ComPort.h"
#include "platform/ComPort_linux.h"

using namespace platform;

namespace {

class Pty {
public:
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path = name;
    }
    ~Pty() { ::close(master); }

    // Waits (two seconds at most) until count bytes written to the master can be read on the port's side. A
    // second descriptor of the port's side sees its input queue without taking from it.
    bool PortHasInput(int count) const {
        const int peek = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (peek < 0) return false;
        bool ready = false;
        for (int i = 0; i < 200 && !ready; ++i) {
            int queued = 0;
            ready = ::ioctl(peek, FIONREAD, &queued) == 0 && queued >= count;
            pollfd p{peek, POLLIN, 0};
            if (!ready) ::poll(&p, 1, 10);
        }
        ::close(peek);
        return ready;
    }
    // Waits (two seconds at most) until the port's output can be read on the master.
    bool MasterHasInput() const {
        pollfd p{master, POLLIN, 0};
        return ::poll(&p, 1, 2000) == 1;
    }

    int master = -1;
    std::string path;
};

TComPort& Configured(TComPort& port, const std::string& path) {
    port.SetParity({TParityBits::prOdd, false, false, 0});
    TComFlowControl flow;
    flow.ControlDTR = TDTRFlowControl::dtrEnable;
    port.SetFlowControl(flow);
    port.SetOpener([path](const TComPort& p) { return OpenSerialDevice(path, p); });
    return port;
}

}  // namespace

TEST(ComPortLinux, PutsTheLineIntoRawModeWithEightBits) {
    Pty pty;
    TComPort port;
    Configured(port, pty.path).Open();
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.master, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP | INLCR | IGNCR), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
}

TEST(ComPortLinux, TheSettingsAskedOfTheTerminalCarryTheParity) {
    // A pseudo-terminal drops the parity bits, so the line cannot show them: the settings asked for can.
    struct Case {
        TParityBits bits;
        bool check;
        tcflag_t cflag;  // of PARENB, PARODD and CMSPAR
        bool inpck;
    } cases[] = {
        {TParityBits::prOdd, false, PARENB | PARODD, false},  // the scanner's line
        {TParityBits::prOdd, true, PARENB | PARODD, true},
        {TParityBits::prEven, false, PARENB, false},
        {TParityBits::prNone, false, 0, false},
        {TParityBits::prMark, false, PARENB | PARODD | CMSPAR, false},
        {TParityBits::prSpace, false, PARENB | CMSPAR, false},
    };
    termios before{};
    before.c_cflag = PARENB | CMSPAR | CSTOPB | CRTSCTS | CS7;  // whatever the terminal had
    before.c_iflag = INPCK | IXON;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bits));
        TComPort port;
        port.SetParity({c.bits, c.check, false, 0});
        const termios t = RequestedLineSettings(before, port);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.cflag);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.inpck);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
        EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
    }
    TComPort two;
    two.SetStopBits(TStopBits::sbTwoStopBits);
    EXPECT_EQ(RequestedLineSettings(before, two).c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
}

TEST(ComPortLinux, ReadsReturnAtOnceWithWhatHasArrived) {
    Pty pty;
    TComPort port;
    Configured(port, pty.path).Open();
    std::string got;
    EXPECT_EQ(port.ReadStr(got, 10), 0u);
    ASSERT_EQ(::write(pty.master, "\x06\x02\x00\xFF", 4), 4);
    ASSERT_TRUE(pty.PortHasInput(4));
    EXPECT_EQ(port.ReadStr(got, 2), 2u);
    EXPECT_EQ(got, std::string("\x06\x02", 2));
    EXPECT_EQ(port.ReadStr(got, 10), 2u);
    EXPECT_EQ(got, std::string("\x06\x02\x00\xFF", 4));

    EXPECT_EQ(port.WriteStr(std::string("\x01\x02\x00\x9F\xDE", 5)), 5u);
    char echo[8];
    ASSERT_TRUE(pty.MasterHasInput());
    EXPECT_EQ(::read(pty.master, echo, sizeof echo), 5);
}

TEST(ComPortLinux, ClearingDropsWhatHasArrived) {
    Pty pty;
    TComPort port;
    Configured(port, pty.path).Open();
    ASSERT_EQ(::write(pty.master, "late", 4), 4);
    ASSERT_TRUE(pty.PortHasInput(4));
    port.ClearInput();
    std::string got;
    EXPECT_EQ(port.ReadStr(got, 10), 0u);
}

TEST(ComPortLinux, ThePortIsHeldExclusively) {
    Pty pty;
    TComPort first, second;
    Configured(first, pty.path).Open();
    Configured(second, pty.path);
    EXPECT_THROW(second.Open(), EComPort);
    EXPECT_FALSE(second.Connected());
    first.Close();
    EXPECT_NO_THROW(second.Open());
    // Changing a setting on an open port opens it again with the new value.
    second.SetBaudRate(19200);
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.master, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_TRUE(second.Connected());
}

TEST(ComPortLinux, FailuresAreComPortErrors) {
    TComPort port;
    EXPECT_THROW(port.ClearInput(), EComPort);  // not open
    std::string got;
    EXPECT_THROW(port.ReadStr(got, 1), EComPort);
    EXPECT_THROW(port.WriteStr("x"), EComPort);
    EXPECT_THROW(port.Open(), EComPort);  // no device assigned
    port.SetOpener([](const TComPort& p) { return OpenSerialDevice("/nonexistent/ttyS99", p); });
    try {
        port.Open();
        FAIL() << "opened a missing device";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.Code(), ENOENT);
    }
    port.SetOpener([](const TComPort& p) { return OpenSerialDevice("/dev/null", p); });
    EXPECT_THROW(port.Open(), EComPort);  // no serial device
    port.SetBaudRate(12345);
    Pty pty;
    port.SetOpener([&pty](const TComPort& p) { return OpenSerialDevice(pty.path, p); });
    EXPECT_THROW(port.Open(), EComPort);
}
