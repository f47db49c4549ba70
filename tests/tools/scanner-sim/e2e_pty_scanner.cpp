// The simulator on its pseudo-terminal: it answers a line set up as the scanner needs it, and refuses to
// answer one that is not raw with eight data bits.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tools/scanner-sim/PtyScanner.h"

using scannersim::PtyScanner;

namespace {

const std::string Interrogate("\x01\x02\x00\x9F\xDE", 5);

// Everything that arrives within the given time.
std::string ReadFor(int fd, int ms) {
    std::string got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return got;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

int OpenSlave(const std::string& path, bool raw) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    ::tcgetattr(fd, &t);
    if (raw) ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

}  // namespace

TEST(PtyScanner, AnswersARawLineWithinThePacingWindow) {
    PtyScanner sim;
    const int fd = OpenSlave(sim.SlavePath(), true);
    ASSERT_EQ(::write(fd, Interrogate.data(), Interrogate.size()), 5);
    const std::string reply = ReadFor(fd, 150);
    ASSERT_EQ(reply.size(), 23u);
    EXPECT_EQ(reply[0], 6);
    EXPECT_EQ(reply.substr(4, 8), std::string("\x12\xAB\x34\xCD\x56\xEF\x78\x9A", 8));
    EXPECT_EQ(sim.SettingsViolations(), 0);
    ::close(fd);
}

TEST(PtyScanner, ALineNotInRawModeGetsNoAnswer) {
    PtyScanner sim;
    const int fd = OpenSlave(sim.SlavePath(), false);
    ASSERT_EQ(::write(fd, Interrogate.data(), Interrogate.size()), 5);
    // A cooked line holds bytes back until a line end; send one so that the simulator sees them.
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    EXPECT_EQ(ReadFor(fd, 150), "");
    EXPECT_GE(sim.SettingsViolations(), 1);
    EXPECT_NE(sim.LastViolation().find("not raw"), std::string::npos) << sim.LastViolation();
    ::close(fd);
}

TEST(PtyScanner, ARequestLeftUnfinishedIsForgotten) {
    PtyScanner sim;
    const int fd = OpenSlave(sim.SlavePath(), true);
    ASSERT_EQ(::write(fd, Interrogate.data(), 3), 3);
    EXPECT_EQ(ReadFor(fd, 300), "");
    ASSERT_EQ(::write(fd, Interrogate.data(), Interrogate.size()), 5);
    EXPECT_EQ(ReadFor(fd, 150).size(), 23u);
    ::close(fd);
}
