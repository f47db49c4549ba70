// The demo command: it prints its device, links it into the port folder, serves a reading, and removes the
// link when it is told to stop.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/LogFile.h"
#include "scanner/Scanner.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"


TEST(ScannerSimCommand, ServesAReadingThroughThePortFolder) {
    testsupport::TempDir dir;
    const std::string program = std::string(std::getenv("TERVIO_BIN_DIR")) + "/scanner-sim";
    // Owned by the guard: ended and reaped however the test ends.
    testsupport::ChildProcess sim({program, "--port", "COM4", "--com-dir", dir.path().string(), "--records", "3",
                                   "--invalid-times", "1", "--serial", "0123456789ABCDEF", "--software", "KLK 2.00",
                                   "--clock", "20090315143045"});
    ASSERT_TRUE(sim.Running());
    const std::string device = sim.ReadLine();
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

    const int status = sim.Terminate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}
