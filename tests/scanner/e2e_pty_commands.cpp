// Every command against the simulator over a real pseudo-terminal, in real time.

#include "scanner/PtyFixture.h"

TEST_F(PtyFixture, EveryCommandAndAThirtyRecordUpload) {
    sim.WithDevice([](scannersim::ScannerDevice& d) {
        d.Records = Records(30);
        // Parameter 2 starts at 4 for the read below and must end at 1 after the download.
        d.Parameters[2] = 4;
    });
    scanner.SetConnected(true);
    ASSERT_TRUE(scanner.Cmd_Interrogate()) << scanner.GetLastMessage();
    EXPECT_EQ(scanner.SerialNumber, "12AB34CD56EF789A");
    EXPECT_EQ(scanner.GetScannerSoftware(), "V2.10   ");
    EXPECT_TRUE(scanner.Cmd_GetOSversion());
    EXPECT_EQ(scanner.GetScannerOS(), "OS 1.05 ");
    EXPECT_TRUE(scanner.Cmd_GetBarcodeCount());
    std::string volume;
    scanner.Cmd_UploadParameters(2, volume);
    EXPECT_EQ(volume, "$04");
    EXPECT_TRUE(scanner.Cmd_DownloadParameters(2, "1"));
    EXPECT_EQ(scanner.Cmd_GetTime(), platform::EncodeDateTime(2009, 3, 15, 14, 30, 45));
    EXPECT_TRUE(scanner.Cmd_SetTime(platform::EncodeDateTime(2010, 1, 2, 3, 4, 5)));

    ASSERT_TRUE(scanner.Cmd_UploadBarcodes()) << scanner.GetLastMessage();
    ExpectBarcodes(Records(30));

    EXPECT_TRUE(scanner.Cmd_ClearBarcodes());
    EXPECT_TRUE(scanner.Cmd_PowerDown());
    scanner.SetConnected(false);
    // No command logged anything; if one did, its text is the first entry shown.
    EXPECT_TRUE(log.Records().empty()) << LogTexts().front();

    sim.WithDevice([](scannersim::ScannerDevice& d) {
        EXPECT_EQ(d.Parameters[2], 1);
        // The clock was set to 2010-01-02 03:04:05, so the bytes run second, minute, hour, day,
        // month, then year minus 2000.
        EXPECT_EQ(d.ClockBytes, (std::array<std::uint8_t, 6>{5, 4, 3, 2, 1, 10}));
        EXPECT_TRUE(d.Records.empty());
        EXPECT_EQ(d.Clears, 1);
        EXPECT_EQ(d.PowerDowns, 1);
        // Ten requests for the ten commands called, so none of them was sent twice.
        EXPECT_EQ(d.Requests.size(), 10u);
    });
}
