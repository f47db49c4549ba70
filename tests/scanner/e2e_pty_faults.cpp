// A record stream cut short and a changed serial number, over a real pseudo-terminal in real time.

#include "scanner/PtyFixture.h"

using scannersim::FaultKind;

TEST_F(PtyFixture, AStreamCutShortLosesNothing) {
    sim.WithDevice([](scannersim::ScannerDevice& d) {
        d.Records = Records(6);
        d.AddFault({FaultKind::StreamStops, -1, 1, 0, 2, 3});
    });
    scanner.SetConnected(true);
    ASSERT_TRUE(scanner.Cmd_Interrogate());
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes()) << scanner.GetLastMessage();
    ExpectBarcodes(Records(6));
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Die Antwort des Scanners ist unzureichend COM7"});
    sim.WithDevice([](scannersim::ScannerDevice& d) {
        EXPECT_EQ(d.Records.size(), 6u);  // nothing was cleared
        ASSERT_EQ(d.Requests.size(), 3u);
        EXPECT_EQ(d.Requests[1], d.Requests[2]);
    });
}

TEST_F(PtyFixture, AChangedSerialNumberKeepsThePreviousReading) {
    sim.WithDevice([](scannersim::ScannerDevice& d) {
        d.Records = Records(2);
    });
    scanner.SetConnected(true);
    ASSERT_TRUE(scanner.Cmd_Interrogate());
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    sim.WithDevice([](scannersim::ScannerDevice& d) {
        d.Records = Records(4);
        d.AddFault({FaultKind::ChangedSerial, -1, -1});
    });
    EXPECT_FALSE(scanner.Cmd_UploadBarcodes());
    ExpectBarcodes(Records(2));
    EXPECT_EQ(LogTexts(), std::vector<std::string>(5, "the scanner has changed its serial number during the session COM7"));
    // Destroying the component closes the port: the device can be held again at once.
    scanner.ComPort.reset();
    platform::TComPort again;
    again.SetOpener([this](const platform::TComPort& p) { return platform::OpenSerialDevice(sim.SlavePath(), p); });
    EXPECT_NO_THROW(again.Open());
    scanner.ComPort = std::make_unique<platform::TComPort>();
}
