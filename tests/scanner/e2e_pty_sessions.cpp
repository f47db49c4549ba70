// The search and a reading on a pseudo-terminal, in real time, with the port found through the port map.

#include <filesystem>

#include "platform/Clock.h"
#include "scanner/PtyFixture.h"

namespace {

class PtySessions : public PtyFixture {};

TEST_F(PtySessions, SearchFindsTheScannerAndAReadingEmptiesItIntoTheEnvelope) {
    // COM2's device is gone: not offered. COM7 is the simulator's line.
    std::filesystem::create_symlink(dir.file("gone"), dir.path() / "COM2");
    const auto records = Records(12);
    sim.WithDevice([&](scannersim::ScannerDevice& d) { d.Records = records; });

    std::vector<std::string> list;
    scanner.ListComPorts(list);
    EXPECT_EQ(list, std::vector<std::string>{"COM7"});
    // While the port is open here it is taken, for this program too.
    scanner.ComPort->Open();
    list.clear();
    scanner.ListComPorts(list);
    EXPECT_TRUE(list.empty());
    scanner.ComPort->Close();

    scanner.SetPort("COM1");
    ASSERT_TRUE(scanner.FindScanner({{5, 1}}, false));
    EXPECT_EQ(scanner.GetPort(), "COM7");
    EXPECT_EQ(scanner.GetProgressMax(), 5);
    EXPECT_EQ(scanner.GetVolume(), 2);
    EXPECT_EQ(sim.WithDevice([](scannersim::ScannerDevice& d) { return d.Parameters[5]; }), 1);

    const std::string envelope = dir.file("qelXMLFile.xml");
    EXPECT_EQ(scanner.ReadBarcodes(envelope, platform::GetClock().Now()), 12);
    EXPECT_EQ(scanner.XMLBarcodeCount(envelope), 12);
    // A reply late by more than the pacing on a busy machine has the clear sent again: at least once.
    EXPECT_GE(sim.WithDevice([](scannersim::ScannerDevice& d) { return d.Clears; }), 1);
    EXPECT_TRUE(sim.WithDevice([](scannersim::ScannerDevice& d) { return d.Records.empty(); }));
    EXPECT_FALSE(scanner.GetConnected());
}

}  // namespace
