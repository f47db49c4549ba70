#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/LogFile.h"
#include "scanner/Envelope.h"
#include "scanner/SessionRig.h"
#include "scanner/Scanner.h"
#include "support/TempDir.h"

using platform::EncodeDateTime;
using platform::TDateTime;

using namespace sessionrig;

namespace {

constexpr TDateTime Minute = 1.0 / 1440;

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ports.Lines["COM1"] = &line;
        scanner.ComPort->SetOpener(ports.Opener());
        scanner.SetLogFile(&log);
        scanner.SetKlickerIdentificator("KLK");
    }
    void TearDown() override {
        ::unsetenv("TERVIO_COM_DIR");
        platform::fs::SetFaultInjector({});
    }

    void MakeKlicker() { device.Software = "KLK 1.00"; }

    // Links COMn in a port folder to a plain file, which opens and locks as a free device would.
    void OfferPorts(const std::vector<int>& numbers) {
        std::filesystem::create_directories(dir.path() / "com");
        for (int n : numbers) {
            const std::string device = dir.file("device" + std::to_string(n));
            dir.write("device" + std::to_string(n), "");
            std::filesystem::create_symlink(device, dir.path() / "com" / ("COM" + std::to_string(n)));
        }
        ::setenv("TERVIO_COM_DIR", (dir.path() / "com").c_str(), 1);
    }

    std::string Envelope() const { return dir.file("qelXMLFile.xml"); }

    platform::VirtualClock clock{EncodeDateTime(2009, 3, 15, 12, 0, 0)};
    platform::ScopedClock scoped{clock};
    testsupport::TempDir dir;
    platform::LogFile log;
    ScannerDevice device;
    scannersim::MemoryLine line{device};
    Ports ports;
    TScanner scanner;
};

// --- Search --------------------------------------------------------------------------------------------

TEST_F(SessionTest, ListComPortsOffersOnlyPortsThatOpenExclusively) {
    OfferPorts({4, 1, 12, 3});
    // COM3's device is gone, and another holder has COM12.
    std::filesystem::remove(dir.file("device3"));
    const int held = ::open(dir.file("device12").c_str(), O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    std::vector<std::string> list{"kept"};
    scanner.ListComPorts(list);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "COM1", "COM4"}));
    ::close(held);
}

TEST_F(SessionTest, SearchChecksTheCurrentPortFirstThenEveryListedPort) {
    OfferPorts({1, 3, 4});
    ScannerDevice silent;
    Silence(silent);
    scannersim::MemoryLine silentLine{silent};
    for (const char* name : {"COM1", "COM3", "COM4"}) ports.Lines[name] = &silentLine;
    scanner.SetPort("COM3");
    std::vector<std::pair<std::string, int>> progress;
    scanner.OnProgress = [&](TCustomScanner*, const std::string&, std::int32_t) {
        progress.emplace_back(scanner.GetPort(), scanner.GetProgressMax());
    };

    EXPECT_FALSE(scanner.FindScanner({}, false));
    EXPECT_EQ(ports.Opened, (std::vector<std::string>{"COM3", "COM1", "COM3", "COM4"}));
    ASSERT_EQ(progress.size(), 20u);
    for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i].second, i < 5 ? 5 : 15) << i;
    EXPECT_EQ(scanner.GetProgressPosition(), 15);
    EXPECT_EQ(scanner.GetPort(), "COM4");
    EXPECT_FALSE(scanner.GetConnected());

    // A scanner on COM4 ends the search there.
    ports.Lines["COM4"] = &line;
    ports.Opened.clear();
    EXPECT_TRUE(scanner.FindScanner({}, false));
    EXPECT_EQ(ports.Opened, (std::vector<std::string>{"COM4"}));
    EXPECT_EQ(scanner.GetPort(), "COM4");
    EXPECT_EQ(scanner.DeviceID(), "12AB34CD56EF789A");

    // Asked to stop (the program is ending), the search tries no further port.
    ports.Lines["COM4"] = &silentLine;
    ports.Opened.clear();
    scanner.SetPort("COM3");
    scanner.SearchStopRequested = [&] { return ports.Opened.size() >= 2; };
    EXPECT_FALSE(scanner.FindScanner({}, false));
    EXPECT_EQ(ports.Opened, (std::vector<std::string>{"COM3", "COM1"}));
}

TEST_F(SessionTest, SearchOfTheCurrentPortOnlySendsNothingWhenItCannotBeOpened) {
    OfferPorts({1});
    scanner.SetPort("COM2");
    scanner.SetProgressMax(7);
    scanner.SetProgressPosition(3);
    EXPECT_FALSE(scanner.FindScanner({}, true));
    EXPECT_TRUE(ports.Opened.empty());
    EXPECT_EQ(scanner.GetProgressMax(), 7);
    EXPECT_EQ(scanner.GetProgressPosition(), 3);
    EXPECT_EQ(scanner.GetPort(), "COM2");
}

TEST_F(SessionTest, SearchOfTheCurrentPortOnlyChecksNoOtherPort) {
    OfferPorts({1, 3});
    ScannerDevice silent;
    Silence(silent);
    scannersim::MemoryLine silentLine{silent};
    ports.Lines["COM3"] = &silentLine;
    scanner.SetPort("com3");  // names compare without regard to letter case
    EXPECT_FALSE(scanner.FindScanner({}, true));
    EXPECT_EQ(ports.Opened, std::vector<std::string>{"COM3"});
    EXPECT_EQ(scanner.GetProgressMax(), 5);
    EXPECT_EQ(scanner.GetProgressPosition(), 5);
}

TEST_F(SessionTest, APortThatFailsToOpenEndsTheSearchWithItsError) {
    OfferPorts({1, 2, 3});
    ScannerDevice silent;
    Silence(silent);
    scannersim::MemoryLine silentLine{silent};
    ports.Lines = {{"COM1", &silentLine}, {"COM3", &line}};  // COM2 is listed but will not open
    scanner.SetPort("COM9");
    EXPECT_THROW(scanner.FindScanner({}, false), platform::EComPort);
    EXPECT_EQ(ports.Opened, (std::vector<std::string>{"COM1", "COM2"}));
    EXPECT_FALSE(scanner.GetConnected());
}

struct VolumeCase {
    bool klicker;
    int reported;  // parameter 2 on the scanner; -1: it does not answer the read
    int volumeBefore;
    int volumeAfter;
    int written;   // value written to parameter 2, -1: none
};

TEST_F(SessionTest, PortCheckBringsTheVolumeInLine) {
    const VolumeCase cases[] = {
        {false, 4, 0, 3, -1}, {true, 4, 0, 1, -1}, {false, 1, 0, 1, -1}, {true, 1, 0, 3, -1},
        {false, 3, 0, 2, -1}, {true, 3, 0, 2, -1}, {false, 7, 0, 0, -1}, {false, 4, 3, 3, -1},
        {false, 4, 1, 1, 1},  {true, 4, 2, 2, 3},  {true, 3, 3, 3, 1},   {false, -1, 0, 0, -1},
        {false, -1, 2, 2, 3}, {true, -1, 1, 1, 4}, {false, 4, 9, 9, -1},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "klicker " << c.klicker << " reported " << c.reported << " volume "
                                          << c.volumeBefore);
        ScannerDevice d;
        scannersim::MemoryLine l{d};
        if (c.klicker) d.Software = "KLK 1.00";
        if (c.reported < 0) Silence(d, 0x08);
        else d.Parameters[2] = static_cast<std::uint8_t>(c.reported);
        ports.Lines["COM1"] = &l;
        scanner.SetVolume(static_cast<std::uint8_t>(c.volumeBefore));

        EXPECT_TRUE(scanner.TryPort("COM1", {}));
        EXPECT_EQ(scanner.GetVolume(), c.volumeAfter);
        std::vector<std::pair<int, int>> expected;
        if (c.written >= 0) expected.emplace_back(2, c.written);
        EXPECT_EQ(ParameterWrites(d), expected);
        EXPECT_FALSE(scanner.GetConnected());
    }
}

TEST_F(SessionTest, PortCheckWritesTheParametersInOrderAndPowersDown) {
    scanner.SetVolume(2);
    const TParameter parameters{{5, 1}, {0x107, 300}, {2, -1}};
    EXPECT_TRUE(scanner.TryPort("COM1", parameters));
    EXPECT_EQ(ParameterWrites(device), (std::vector<std::pair<int, int>>{{5, 1}, {7, 300 & 0xFF}, {2, 0xFF}}));
    EXPECT_EQ(Codes(device), (std::vector<std::uint8_t>{0x01, 0x0B, 0x0C, 0x08, 0x03, 0x03, 0x03, 0x05}));

    // A Klicker is asked neither for its OS version nor for its count; a failed power-down fails the check.
    ScannerDevice klicker;
    scannersim::MemoryLine klickerLine{klicker};
    klicker.Software = "KLK 1.00";
    Silence(klicker, 0x05);
    ports.Lines["COM1"] = &klickerLine;
    EXPECT_FALSE(scanner.TryPort("COM1", {}));
    EXPECT_EQ(Count(klicker, 0x0B) + Count(klicker, 0x0C), 0);
    EXPECT_FALSE(scanner.GetConnected());

    // No answer to the interrogation: nothing else is sent.
    ScannerDevice silent;
    scannersim::MemoryLine silentLine{silent};
    Silence(silent);
    ports.Lines["COM1"] = &silentLine;
    EXPECT_FALSE(scanner.TryPort("COM1", parameters));
    EXPECT_EQ(Codes(silent), std::vector<std::uint8_t>(5, 0x01));
    EXPECT_FALSE(scanner.GetConnected());
}

// --- Reading -------------------------------------------------------------------------------------------

class ReadingTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        device.Records = {Record(0x0B, "4006381333931", 2009, 3, 14, 14, 30, 45), Record(0x01, "ABC", 2009, 3, 15, 0, 5, 0)};
        device.SetClock(2009, 3, 15, 12, 0, 0);
    }
    const TDateTime serverTime = EncodeDateTime(2009, 3, 15, 12, 0, 0);

    // A reading with the reference time, noting when it began.
    int Read(TDateTime reference) {
        began.push_back(clock.MonotonicMs());
        return scanner.ReadBarcodes(Envelope(), reference);
    }

    // The scanner's clock is set to the reference time moved on by the time that the reading had taken. The
    // request carries whole seconds, and its time is taken before its paced write (250 ms at most).
    void ExpectClockSetsTo(const std::vector<TDateTime>& references) {
        const std::vector<TDateTime> sets = ClockSets(device);
        std::vector<std::int64_t> written;
        for (const auto& [code, at] : ports.Hooks.Written)
            if (code == 0x09) written.push_back(at);
        ASSERT_EQ(sets.size(), references.size());
        ASSERT_EQ(written.size(), sets.size());
        for (std::size_t i = 0; i < sets.size(); ++i) {
            SCOPED_TRACE(i);
            std::int64_t start = 0;
            for (std::int64_t b : began)
                if (b <= written[i]) start = b;
            const std::int64_t passed = written[i] - start;
            const std::int64_t set = platform::DateTimeToMs(sets[i]) - platform::DateTimeToMs(references[i]);
            EXPECT_LE(set, passed);
            EXPECT_GT(set, passed - 1250);
        }
    }

    std::vector<std::int64_t> began;
};

TEST_F(ReadingTest, ClockOffByFourMinutesIsLeftAloneByFiveItIsCorrected) {
    device.SetClock(2009, 3, 15, 11, 56, 0);
    EXPECT_EQ(Read(serverTime), 2);
    EXPECT_TRUE(ClockSets(device).empty());
    std::string text = dir.read("qelXMLFile.xml");
    EXPECT_NE(text.find("timestamp=\"02:30:45 PM 03/14/09\""), std::string::npos);
    EXPECT_NE(text.find("timestamp=\"12:05:00 AM 03/15/09\""), std::string::npos);
    EXPECT_EQ(device.Clears, 1);
    EXPECT_FALSE(scanner.GetConnected());

    // The next reading (the envelope unsent) finds the scanner's clock five minutes behind.
    device.Records = {Record(0x0B, "1", 2009, 3, 15, 11, 0, 0)};
    device.SetClock(2009, 3, 15, 11, 55, 0);
    EXPECT_EQ(Read(serverTime), 1);
    ExpectClockSetsTo({serverTime});
    EXPECT_DOUBLE_EQ(scanner.GetBarcodes().Items(0)->TimeStamp, EncodeDateTime(2009, 3, 15, 11, 5, 0));
    text = dir.read("qelXMLFile.xml");
    EXPECT_NE(text.find("barcode=\"1\" timestamp=\"11:05:00 AM 03/15/09\""), std::string::npos);
    EXPECT_EQ(scanner.XMLBarcodeCount(Envelope()), 3);

    // A clock that runs ahead is corrected the same way, the stamps moved back.
    device.Records = {Record(0x0B, "2", 2009, 3, 15, 12, 10, 0)};
    device.SetClock(2009, 3, 15, 12, 5, 0);
    EXPECT_EQ(Read(serverTime), 1);
    ExpectClockSetsTo({serverTime, serverTime});
    EXPECT_DOUBLE_EQ(scanner.GetBarcodes().Items(0)->TimeStamp, EncodeDateTime(2009, 3, 15, 12, 5, 0));
}

TEST_F(ReadingTest, TheClockIsSetToTheReferenceTimeMovedOnByTheTimeSinceItWasTaken) {
    // 100 records take about 27 s at the pacing of the stream reads; a clock set to the reference time as it
    // was when the reading began would be that much slow afterwards.
    device.Records.clear();
    for (int i = 0; i < 100; ++i) device.Records.push_back(Record(0x0B, std::to_string(i), 2009, 3, 15, 10, 0, 0));
    device.SetClock(2009, 3, 15, 11, 0, 0);
    ASSERT_EQ(Read(serverTime), 100);
    ExpectClockSetsTo({serverTime});
    EXPECT_GT(platform::DateTimeToMs(ClockSets(device)[0]) - platform::DateTimeToMs(serverTime), 25000);
    // The stamps are corrected by the difference found when the reading began, as before.
    EXPECT_DOUBLE_EQ(scanner.GetBarcodes().Items(99)->TimeStamp, EncodeDateTime(2009, 3, 15, 11, 0, 0));

    // A reference taken 40 s before the reading (a pending envelope was sent first) counts from then; a
    // change of the local time meanwhile changes nothing.
    device.Records = {Record(0x0B, "1", 2009, 3, 15, 10, 0, 0)};
    device.SetClock(2009, 3, 15, 11, 0, 0);
    const std::int64_t taken = clock.MonotonicMs();
    clock.Advance(40000);
    clock.Set(EncodeDateTime(2009, 3, 15, 9, 0, 0));
    began.push_back(taken);
    ASSERT_EQ(scanner.ReadBarcodes(Envelope(), serverTime, taken), 1);
    ExpectClockSetsTo({serverTime, serverTime});
    EXPECT_GT(platform::DateTimeToMs(ClockSets(device)[1]) - platform::DateTimeToMs(serverTime), 40000);
}

TEST_F(ReadingTest, TheScannerIsClearedOnlyOnceTheEnvelopeIsOnTheDisk) {
    int onDisk = -1;
    ports.Hooks.BeforeWrite = [&](const std::string& frame) {
        if (frame[0] == 0x02) onDisk = scanner.XMLBarcodeCount(Envelope());
    };
    std::vector<unsigned> sleeps;
    clock.OnSleep = [&](unsigned ms) { sleeps.push_back(ms); };
    EXPECT_EQ(scanner.ReadBarcodes(Envelope(), serverTime), 2);
    EXPECT_EQ(onDisk, 2);
    EXPECT_EQ(Codes(device), (std::vector<std::uint8_t>{0x01, 0x0A, 0x07, 0x02, 0x05}));
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 50u), sleeps.end());
}

TEST_F(ReadingTest, AFailedEnvelopeWriteLeavesTheRecordsOnTheScanner) {
    device.SetClock(2009, 3, 15, 11, 0, 0);  // an hour behind
    platform::fs::SetFaultInjector([](platform::fs::FileOp op, const std::string&) { return op == platform::fs::FileOp::Write; });
    EXPECT_THROW(scanner.ReadBarcodes(Envelope(), serverTime), EEnvelopeFile);
    EXPECT_EQ(device.Clears, 0);
    EXPECT_EQ(device.PowerDowns, 0);
    EXPECT_EQ(device.Records.size(), 2u);
    EXPECT_FALSE(scanner.GetConnected());
    EXPECT_FALSE(platform::fs::FileExists(Envelope()));
    // The clock stays as it was, so the records left behind are still corrected by the next reading.
    EXPECT_TRUE(ClockSets(device).empty());

    platform::fs::SetFaultInjector({});
    EXPECT_EQ(Read(serverTime), 2);
    ExpectClockSetsTo({serverTime});
    const std::string text = dir.read("qelXMLFile.xml");
    EXPECT_NE(text.find("barcode=\"4006381333931\" timestamp=\"03:30:45 PM 03/14/09\""), std::string::npos);
    EXPECT_NE(text.find("barcode=\"ABC\" timestamp=\"01:05:00 AM 03/15/09\""), std::string::npos);
    EXPECT_EQ(device.Clears, 1);
}

TEST_F(ReadingTest, AFailedUploadWritesNothingAndClearsNothing) {
    EXPECT_EQ(scanner.ReadBarcodes(dir.file("first.xml"), serverTime), 2);
    device.Records = {Record(0x0B, "9", 2009, 3, 15, 11, 0, 0)};
    Silence(device, 0x07);
    EXPECT_EQ(scanner.ReadBarcodes(Envelope(), serverTime), 0);
    EXPECT_EQ(scanner.GetBarcodes().Count(), 0);
    EXPECT_FALSE(platform::fs::FileExists(Envelope()));
    EXPECT_EQ(device.Clears, 1);  // the first reading's
    EXPECT_EQ(device.Records.size(), 1u);
    EXPECT_FALSE(scanner.GetConnected());
    // The scanner is still powered down, and the upload's failure, not the power-down's success, is what the
    // reading leaves to its caller: 0 records read is then no empty memory.
    EXPECT_EQ(device.PowerDowns, 2);
    EXPECT_EQ(scanner.GetLastMessage(), "Die Antwort des Scanners ist unzureichend COM1");
}

TEST_F(ReadingTest, AnUploadOfNoRecordsWritesNoEnvelopeButClears) {
    device.Records.clear();
    EXPECT_EQ(scanner.ReadBarcodes(Envelope(), serverTime), 0);
    EXPECT_FALSE(platform::fs::FileExists(Envelope()));
    EXPECT_EQ(device.Clears, 1);
    EXPECT_EQ(device.PowerDowns, 1);
}

TEST_F(ReadingTest, AFailedInterrogationReadsNeitherClockNorRecords) {
    Silence(device, 0x01);
    EXPECT_EQ(scanner.ReadBarcodes(Envelope(), serverTime), -1);
    EXPECT_EQ(Codes(device), std::vector<std::uint8_t>(5, 0x01));
    EXPECT_FALSE(scanner.GetConnected());
    EXPECT_EQ(device.Records.size(), 2u);
}

TEST_F(ReadingTest, AFailedClockReadShiftsNoValidStampAndStillSetsTheClock) {
    device.Records.push_back({0x0B, "undated", 0});
    device.SetClock(2009, 3, 10, 8, 0, 0);  // far off, but it cannot be read
    Silence(device, 0x0A);
    EXPECT_EQ(Read(serverTime), 3);
    ExpectClockSetsTo({serverTime});
    EXPECT_DOUBLE_EQ(scanner.GetBarcodes().Items(0)->TimeStamp, EncodeDateTime(2009, 3, 14, 14, 30, 45));
    EXPECT_DOUBLE_EQ(scanner.GetBarcodes().Items(1)->TimeStamp, EncodeDateTime(2009, 3, 15, 0, 5, 0));
    EXPECT_DOUBLE_EQ(scanner.GetBarcodes().Items(2)->TimeStamp, serverTime);
    const std::string text = dir.read("qelXMLFile.xml");
    EXPECT_NE(text.find("barcode=\"undated\" timestamp=\"12:00:00 PM 03/15/09\""), std::string::npos);
}

TEST_F(ReadingTest, ARecordWithoutAnyTimeTakesTheReferenceTimeWhenTheClockIsCorrected) {
    // The clock answers before the upload, and not for the fill after the stream.
    device.Records.push_back({0x0B, "undated", 0});
    device.SetClock(2009, 3, 15, 11, 50, 0);
    scannersim::Fault once;
    once.Kind = FaultKind::Silence;
    once.Command = 0x0A;
    once.Times = 5;
    ports.Hooks.AfterWrite = [&](const std::string& frame) {
        if (frame[0] == 0x07) device.AddFault(once);
    };
    EXPECT_EQ(scanner.ReadBarcodes(Envelope(), serverTime), 3);
    EXPECT_DOUBLE_EQ(scanner.GetBarcodes().Items(0)->TimeStamp, EncodeDateTime(2009, 3, 14, 14, 40, 45));
    EXPECT_DOUBLE_EQ(scanner.GetBarcodes().Items(2)->TimeStamp, serverTime);
}

TEST_F(SessionTest, ReadScannerTimeReadsTheClockEvenAfterAFailedInterrogation) {
    device.SetClock(2009, 3, 15, 14, 30, 45);
    EXPECT_DOUBLE_EQ(scanner.ReadScannerTime(), EncodeDateTime(2009, 3, 15, 14, 30, 45));
    EXPECT_FALSE(scanner.GetConnected());
    Silence(device, 0x01);
    EXPECT_DOUBLE_EQ(scanner.ReadScannerTime(), EncodeDateTime(2009, 3, 15, 14, 30, 45));
    Silence(device, 0x0A);
    EXPECT_EQ(scanner.ReadScannerTime(), 0);
    EXPECT_FALSE(scanner.GetConnected());
    EXPECT_EQ(device.PowerDowns, 3);
}

TEST_F(SessionTest, VolumeChange) {
    MakeKlicker();
    scanner.ChangeVolume(1);
    EXPECT_EQ(ParameterWrites(device), (std::vector<std::pair<int, int>>{{2, 4}}));
    EXPECT_EQ(scanner.GetVolume(), 1);
    EXPECT_EQ(scanner.GetLastMessage(), "Success");
    EXPECT_FALSE(scanner.GetConnected());

    // A failed write keeps the volume and its failure text, though the power-down after it succeeds.
    Silence(device, 0x03);
    scanner.ChangeVolume(3);
    EXPECT_EQ(Count(device, 0x03), 1 + 5);
    EXPECT_EQ(scanner.GetVolume(), 1);
    EXPECT_EQ(scanner.GetLastMessage(), "Die Antwort des Scanners ist unzureichend COM1");
    EXPECT_EQ(device.PowerDowns, 2);

    // A failed interrogation: port closed, volume unchanged, the interrogation's failure kept.
    Silence(device, 0x01);
    scanner.ChangeVolume(2);
    EXPECT_EQ(scanner.GetVolume(), 1);
    EXPECT_EQ(scanner.GetLastMessage(), "Die Antwort des Scanners ist unzureichend COM1");
    EXPECT_EQ(log.Records().back().Title, "Location: Cmd_Interrogate");
    EXPECT_EQ(device.PowerDowns, 2);
    EXPECT_FALSE(scanner.GetConnected());
}

TEST_F(SessionTest, ClearScannerClearsOnlyAScannerThatAnswers) {
    scanner.ClearScanner();
    EXPECT_EQ(Codes(device), (std::vector<std::uint8_t>{0x01, 0x02, 0x05}));
    EXPECT_FALSE(scanner.GetConnected());
    Silence(device, 0x01);
    scanner.ClearScanner();
    EXPECT_EQ(device.Clears, 1);
    EXPECT_FALSE(scanner.GetConnected());
}

}  // namespace
