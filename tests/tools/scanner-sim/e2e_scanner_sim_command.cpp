// The demo command: it prints its device, links it into the port folder, serves a reading, and removes the
// link when it is told to stop.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/LogFile.h"
#include "scanner/Scanner.h"
#include "support/TempDir.h"

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child Start(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

std::string FirstLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

}  // namespace

TEST(ScannerSimCommand, ServesAReadingThroughThePortFolder) {
    testsupport::TempDir dir;
    const std::string program = std::string(std::getenv("TERVIO_BIN_DIR")) + "/scanner-sim";
    Child sim = Start({program, "--port", "COM4", "--com-dir", dir.path().string(), "--records", "3", "--invalid-times",
                       "1", "--serial", "0123456789ABCDEF", "--software", "KLK 2.00", "--clock", "20090315143045"});
    ASSERT_GT(sim.pid, 0);
    const std::string device = FirstLine(sim.out);
    EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
    const auto link = dir.path() / "COM4";
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), device);

    ::setenv("TERVIO_COM_DIR", dir.path().c_str(), 1);
    {
        platform::LogFile log;
        TScanner scanner;
        scanner.ApplyPortLayout();
        scanner.SetLogFile(&log);
        scanner.SetKlickerIdentificator("KLK");
        scanner.SetPort("COM4");
        scanner.SetConnected(true);
        ASSERT_TRUE(scanner.Cmd_Interrogate()) << scanner.GetLastMessage();
        EXPECT_EQ(scanner.SerialNumber, "0123456789ABCDEF");
        EXPECT_TRUE(scanner.GetIsKlicker());
        ASSERT_TRUE(scanner.Cmd_UploadBarcodes()) << scanner.GetLastMessage();
        ASSERT_EQ(scanner.GetBarcodes().Count(), 3);
        EXPECT_EQ(scanner.GetBarcodes().Items(0)->Barcode, "4000001000000");
        EXPECT_EQ(scanner.GetBarcodes().Items(0)->Symbology, "EAN-13");
        // The first record's time was invalid: it took the scanner's clock, which runs from the time given.
        EXPECT_GE(scanner.GetBarcodes().Items(0)->TimeStamp, platform::EncodeDateTime(2009, 3, 15, 14, 30, 45));
        EXPECT_LT(scanner.GetBarcodes().Items(0)->TimeStamp, platform::EncodeDateTime(2009, 3, 15, 14, 31, 45));
        EXPECT_EQ(scanner.GetBarcodes().Items(1)->TimeStamp, platform::EncodeDateTime(2009, 3, 15, 8, 1, 0));
    }
    ::unsetenv("TERVIO_COM_DIR");

    ::kill(sim.pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(sim.pid, &status, 0), sim.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    ::close(sim.out);
}
