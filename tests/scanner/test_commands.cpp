// The ten commands on the simulated scanner: what they send, what they store, and the upload with its
// record stream.

#include "scanner/SimFixture.h"

#include "platform/Text.h"

using platform::EncodeDateTime;
using scannersim::Fault;
using scannersim::FaultKind;
using scannersim::PackTime;
using scannersim::SimRecord;

class Commands : public SimFixture {};

// The eight serial bytes become sixteen upper-case hex digits, e.g. {0,1,2,3,4,5,6,0xFF} gives
// "00010203040506FF". The Klicker mark follows the software text of the latest interrogation: it
// is set for "KLK 1.00" with the identificator "KLK" and cleared again for "CRD 2.00".
TEST_F(Commands, InterrogateStoresTheIdentityAndTheKlickerMark) {
    scanner.SetKlickerIdentificator("KLK");
    device.Software = "KLK 1.00";
    EXPECT_TRUE(scanner.Cmd_Interrogate());
    EXPECT_EQ(scanner.SerialNumber, "12AB34CD56EF789A");
    EXPECT_EQ(scanner.GetScannerSoftware(), "KLK 1.00");
    EXPECT_TRUE(scanner.GetIsKlicker());
    device.Software = "CRD 2.00";
    device.Serial = {0, 1, 2, 3, 4, 5, 6, 0xFF};
    EXPECT_TRUE(scanner.Cmd_Interrogate());
    EXPECT_EQ(scanner.SerialNumber, "00010203040506FF");
    EXPECT_FALSE(scanner.GetIsKlicker());
    EXPECT_EQ(scanner.GetLastMessage(), "Success");
}

// Progress moves one step per request the scanner took. From position 2, five unanswered attempts
// make five calls with positions 3 to 7 and the same text. Attempts whose write the port refuses
// report nothing and leave the position at 7.
TEST_F(Commands, InterrogateReportsProgressForEveryRequestTaken) {
    std::vector<std::pair<std::string, int>> calls;
    scanner.OnProgress = [&](TCustomScanner* sender, const std::string& text, std::int32_t position) {
        EXPECT_EQ(sender, &scanner);
        calls.emplace_back(text, position);
    };
    scanner.SetProgressPosition(2);
    device.AddFault({FaultKind::Silence, -1, -1});
    EXPECT_FALSE(scanner.Cmd_Interrogate());
    ASSERT_EQ(calls.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[static_cast<std::size_t>(i)].first, platform::Ansi("Überprüfe Port COM3"));
        EXPECT_EQ(calls[static_cast<std::size_t>(i)].second, 3 + i);
    }
    EXPECT_EQ(scanner.GetProgressPosition(), 7);
    // A port that does not take the request raises nothing.
    line.FailWrites = 5;
    EXPECT_FALSE(scanner.Cmd_Interrogate());
    EXPECT_EQ(scanner.GetProgressPosition(), 7);
    EXPECT_EQ(calls.size(), 5u);
}

// Neither command sends anything to a Klicker or touches the last message, which still holds the
// text Log put there.
TEST_F(Commands, AKlickerIsNotAskedForItsOSOrItsCount) {
    scanner.SetKlickerIdentificator("KLK");
    device.Software = "KLK 1.00";
    Interrogated();
    scanner.Log("Test", "before");
    EXPECT_FALSE(scanner.Cmd_GetOSversion());
    EXPECT_FALSE(scanner.Cmd_GetBarcodeCount());
    EXPECT_TRUE(device.Requests.empty());
    EXPECT_EQ(scanner.GetLastMessage(), "before");
    EXPECT_EQ(scanner.GetScannerOS(), "");
}

TEST_F(Commands, OSVersionCountAndParameters) {
    EXPECT_TRUE(scanner.Cmd_GetOSversion());
    EXPECT_EQ(scanner.GetScannerOS(), "OS 1.05 ");
    device.Records = MakeRecords(3);
    EXPECT_TRUE(scanner.Cmd_GetBarcodeCount());

    // A parameter read comes back as "$" and two upper-case hex digits, so 0x0A gives "$0A".
    device.Parameters[2] = 0x0A;
    std::string value;
    scanner.Cmd_UploadParameters(2, value);
    EXPECT_EQ(value, "$0A");
    device.Parameters[7] = 4;
    scanner.Cmd_UploadParameters(7, value);
    EXPECT_EQ(value, "$04");

    // Only the low byte of the number is written: 260 − 256 = 4, and -1 becomes 0xFF. Text that is
    // not a number throws.
    EXPECT_TRUE(scanner.Cmd_DownloadParameters(2, "260"));
    EXPECT_EQ(device.Parameters[2], 0x04);
    EXPECT_TRUE(scanner.Cmd_DownloadParameters(9, "-1"));
    EXPECT_EQ(device.Parameters[9], 0xFF);
    EXPECT_THROW(scanner.Cmd_DownloadParameters(2, "loud"), std::invalid_argument);
}

// The refusal makes the result false, yet the exchange itself went through: the message stays
// "Success" and the request was written once, with no retry.
TEST_F(Commands, ARefusedParameterWriteSucceedsOnTheLineButReturnsFalse) {
    device.AddFault({FaultKind::Refused});
    EXPECT_FALSE(scanner.Cmd_DownloadParameters(2, "1"));
    EXPECT_EQ(scanner.GetLastMessage(), "Success");
    EXPECT_EQ(line.Writes().size(), 1u);
}

// An unanswered read leaves the caller's string as it was, whether empty or "$03".
TEST_F(Commands, UnansweredParameterReadKeepsTheCallersValue) {
    device.AddFault({FaultKind::Silence, -1, -1});
    std::string value;
    scanner.Cmd_UploadParameters(2, value);
    EXPECT_EQ(value, "");
    value = "$03";
    scanner.Cmd_UploadParameters(2, value);
    EXPECT_EQ(value, "$03");
}

// The milliseconds are dropped: 23:59:58.999 is stored as 58 seconds. The bytes run second first,
// with the year as 12 for 2012, and reading back gives the time without the milliseconds.
TEST_F(Commands, ClockReadAndSet) {
    EXPECT_EQ(scanner.Cmd_GetTime(), EncodeDateTime(2009, 3, 15, 14, 30, 45));
    EXPECT_TRUE(scanner.Cmd_SetTime(EncodeDateTime(2012, 2, 29, 23, 59, 58, 999)));
    EXPECT_EQ(device.ClockBytes, (std::array<std::uint8_t, 6>{58, 59, 23, 29, 2, 12}));
    EXPECT_EQ(scanner.Cmd_GetTime(), EncodeDateTime(2012, 2, 29, 23, 59, 58));
}

TEST_F(Commands, AnInvalidClockFailsEveryAttempt) {
    // With the fault kept, all five attempts fail, each logged under Cmd_GetTime, and the result
    // is 0.
    device.AddFault({FaultKind::InvalidClock, -1, -1});
    EXPECT_EQ(scanner.Cmd_GetTime(), 0);
    EXPECT_EQ(LogTexts(), std::vector<std::string>(5, "the scanner responded crap COM3"));
    EXPECT_EQ(LogTitles(), std::vector<std::string>(5, "Location: Cmd_GetTime"));
    // A scanner clock that is invalid once, then right.
    device.ClearFaults();
    // With a count of 1, only the first attempt sees the bad clock, and the retry returns the real
    // time.
    device.AddFault({FaultKind::InvalidClock, -1, 1});
    EXPECT_EQ(scanner.Cmd_GetTime(), EncodeDateTime(2009, 3, 15, 14, 30, 45));
}

// --- Upload ---------------------------------------------------------------------------------------------

class Upload : public SimFixture {
protected:
    // ASSERT stops at the first mismatch, and the streamed index names the record.
    void ExpectRecords(const std::vector<ExpectedRecord>& records) {
        const TBarcodes& list = scanner.GetBarcodes();
        ASSERT_EQ(list.Count(), static_cast<int>(records.size()));
        for (int i = 0; i < list.Count(); ++i) {
            const ExpectedRecord& r = records[static_cast<std::size_t>(i)];
            const TBarcode* b = list.Items(i);
            ASSERT_EQ(b->Symbology, r.Symbology) << i;
            ASSERT_EQ(b->Barcode, r.Barcode) << i;
            ASSERT_EQ(b->TimeStamp, r.Time) << i;
        }
    }
    // The sizes the scanner asked of the line, in order, taken from every read operation.
    std::vector<std::size_t> ReadSizesAsked() const {
        std::vector<std::size_t> sizes;
        for (const auto& op : line.Ops)
            if (op.Kind == 'R') sizes.push_back(op.Asked);
        return sizes;
    }
};

// MakeRecords(300) cycles through all 46 codes and through barcode lengths 0 to 40. Every
// symbology, as well as empty and long barcodes, therefore passes through the decoder.
TEST_F(Upload, ThreeHundredRecordsDecodedExactly) {
    device.Records = MakeRecords(300);
    Interrogated();
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    ExpectRecords(ExpectedRecords(300));
    EXPECT_EQ(scanner.GetLastMessage(), "Success");
    EXPECT_TRUE(log.Records().empty());
    // One request; a header read and one read per record; the scanner still holds its records.
    EXPECT_EQ(line.Writes().size(), 1u);
    EXPECT_EQ(ReadSizesAsked().size(), 301u);
    EXPECT_EQ(device.Records.size(), 300u);
}

TEST_F(Upload, EachReadAsksForOneRecordAndTheNextLength) {
    device.Records = {{0x0B, "ABCDE", PackTime(2009, 3, 15, 14, 30, 45)}, {0x01, "1234567", PackTime(2009, 3, 15, 0, 5, 0)}};
    Interrogated();
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    // The first 11 is the header read, which ends with the first length byte. "ABCDE" makes 1 + 5
    // + 4 = 10 bytes, plus the next length gives 11. "1234567" makes 1 + 7 + 4 = 12, plus the end
    // byte gives 13.
    EXPECT_EQ(ReadSizesAsked(), (std::vector<std::size_t>{11, 11, 13}));
    ExpectRecords({{"EAN-13", "ABCDE", EncodeDateTime(2009, 3, 15, 14, 30, 45)},
                   {"Code 39", "1234567", EncodeDateTime(2009, 3, 15, 0, 5, 0)}});
}

TEST_F(Upload, AnEmptyScannerGivesAnEmptyList) {
    device.Records = MakeRecords(2);
    Interrogated();
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    device.Records.clear();
    // The second upload replaces the two earlier records with none instead of keeping them.
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    EXPECT_EQ(scanner.GetBarcodes().Count(), 0);
}

TEST_F(Upload, AChangedSerialNumberFailsAndKeepsThePreviousRecords) {
    device.Records = MakeRecords(2);
    Interrogated();
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    device.AddFault({FaultKind::ChangedSerial, -1, -1});
    device.Records = MakeRecords(7);
    // All five attempts log the changed serial number. The list keeps the two records of the last
    // good upload, not the seven now on the scanner.
    EXPECT_FALSE(scanner.Cmd_UploadBarcodes());
    EXPECT_EQ(scanner.GetBarcodes().Count(), 2);
    EXPECT_EQ(LogTexts(), std::vector<std::string>(5, "the scanner has changed its serial number during the session COM3"));
    EXPECT_EQ(LogTitles(), std::vector<std::string>(5, "Location: Cmd_UploadBarcodes"));
}

TEST_F(Upload, WithoutAnInterrogationEveryAttemptFailsOnTheSerialNumber) {
    device.Records = MakeRecords(2);
    // Without an interrogation there is no serial number to compare, so the check fails just as it
    // does after a change.
    EXPECT_FALSE(scanner.Cmd_UploadBarcodes());
    EXPECT_EQ(scanner.GetLastMessage(), "the scanner has changed its serial number during the session COM3");
}

TEST_F(Upload, InvalidPackedTimesTakeTheScannersClockAfterTheStream) {
    device.Records = MakeRecords(4);
    // A zero word and 2009-02-29 are both invalid packed times.
    device.Records[1].PackedTime = 0;
    device.Records[3].PackedTime = PackTime(2009, 2, 29, 10, 0, 0);
    Interrogated();
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    // No request went out while the stream was read; the clock was read once afterwards.
    ASSERT_EQ(device.Requests.size(), 2u);
    EXPECT_EQ(device.Requests[0][0], 0x07);
    EXPECT_EQ(device.Requests[1][0], 0x0A);
    const TDateTime clockTime = EncodeDateTime(2009, 3, 15, 14, 30, 45);
    // Both invalid stamps take the scanner's clock, while the valid first record keeps its own
    // time.
    EXPECT_EQ(scanner.GetBarcodes().Items(1)->TimeStamp, clockTime);
    EXPECT_EQ(scanner.GetBarcodes().Items(3)->TimeStamp, clockTime);
    EXPECT_NE(scanner.GetBarcodes().Items(0)->TimeStamp, clockTime);
    EXPECT_EQ(LogTitles(), std::vector<std::string>(2, "Location: ScannerToDateTime"));
    EXPECT_EQ(LogTexts()[0], "EncodeDateTime failed with TimeBytes \"00000000\"");
    // The logged decoding failures do not remain as the last message once the upload succeeds.
    EXPECT_EQ(scanner.GetLastMessage(), "Success");
}

TEST_F(Upload, WhenTheClockCannotBeReadEitherTheStampStaysZero) {
    device.Records = MakeRecords(3);
    device.Records[0].PackedTime = 0;
    device.AddFault({FaultKind::InvalidClock, -1, -1});
    Interrogated();
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    EXPECT_EQ(scanner.GetBarcodes().Count(), 3);
    // The stamp stays at the 0 that ScannerToDateTime left, and the upload still counts as a
    // success.
    EXPECT_EQ(scanner.GetBarcodes().Items(0)->TimeStamp, 0);
    EXPECT_EQ(scanner.GetLastMessage(), "Success");
}

TEST_F(Upload, AStreamCutShortFailsTheAttemptAndTheNextOneReadsEverything) {
    device.Records = MakeRecords(20);
    device.AddFault({FaultKind::StreamStops, -1, 1, 0, 5, 3});
    Interrogated();
    // One attempt breaks and is logged once; the second request then reads all twenty records.
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    ExpectRecords(ExpectedRecords(20));
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Die Antwort des Scanners ist unzureichend COM3"});
    EXPECT_EQ(LogTitles(), std::vector<std::string>{"Location: Cmd_UploadBarcodes"});
    EXPECT_EQ(line.Writes().size(), 2u);
    // Between the broken stream and the new request: two paced reads in a row that brought nothing.
    std::size_t second = 0;
    for (std::size_t i = 0; i < line.Ops.size(); ++i)
        if (line.Ops[i].Kind == 'W') second = i;
    // This keeps the three look-backs below from reaching before the start of Ops.
    ASSERT_GE(second, 3u);
    EXPECT_EQ(line.Ops[second - 1].Kind, 'C');
    EXPECT_EQ(line.Ops[second - 2].Kind, 'R');
    EXPECT_EQ(line.Ops[second - 3].Kind, 'R');
    EXPECT_TRUE(line.Ops[second - 2].Bytes.empty());
    EXPECT_TRUE(line.Ops[second - 3].Bytes.empty());
}

TEST_F(Upload, AStreamThatNeverEndsProperlyLeavesNothingToWrite) {
    device.Records = MakeRecords(2);
    Interrogated();
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    device.Records = MakeRecords(10);
    struct Cut { int after, partial; } cuts[] = {{0, 0}, {4, 0}, {4, 1}, {9, 5}};
    // With the fault kept for every attempt, each cut fails all five attempts.
    for (const Cut& cut : cuts) {
        log.Clear();
        device.ClearFaults();
        device.AddFault({FaultKind::StreamStops, -1, -1, 0, cut.after, cut.partial});
        EXPECT_FALSE(scanner.Cmd_UploadBarcodes()) << cut.after << "/" << cut.partial;
        // Unlike a changed serial number, a broken stream empties the list instead of keeping the
        // two earlier records, and the scanner still holds all ten.
        EXPECT_EQ(scanner.GetBarcodes().Count(), 0);
        EXPECT_EQ(LogTexts(), std::vector<std::string>(5, "Die Antwort des Scanners ist unzureichend COM3"));
        EXPECT_EQ(device.Records.size(), 10u);
    }
}

TEST_F(Upload, ARecordStillArrivingIsAwaitedForFourPacedReads) {
    device.Records = MakeRecords(6);
    // The rest of the first record comes 1100 ms after the request: the third read after the partial one.
    device.AddFault({FaultKind::StreamPause, -1, 1, 0, 0, 4, 1100});
    Interrogated();
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    // A pause the scanner ends in time costs no second request and logs nothing.
    ExpectRecords(ExpectedRecords(6));
    EXPECT_EQ(line.Writes().size(), 1u);
    EXPECT_TRUE(log.Records().empty());
}

TEST_F(Upload, ARecordLateBeyondTheBoundFailsAndItsRestIsDrained) {
    device.Records = MakeRecords(6);
    device.AddFault({FaultKind::StreamPause, -1, 1, 0, 0, 4, 1600});
    Interrogated();
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    ExpectRecords(ExpectedRecords(6));
    // At 1600 ms the attempt is given up, and a second request reads all six records.
    EXPECT_EQ(line.Writes().size(), 2u);
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Die Antwort des Scanners ist unzureichend COM3"});
    // Header and partial record, four more reads for the record, then the drain took the late rest.
    const auto sizes = ReadSizesAsked();
    // The first record has an empty barcode, so it is 1 + 4 = 5 bytes plus the next length, 6. The
    // four reads after the partial one each ask for the 2 bytes still owed, and the 4096 read is
    // the drain.
    ASSERT_GE(sizes.size(), 9u);
    // The first record is six bytes long; four of them came before the pause.
    EXPECT_EQ(std::vector<std::size_t>(sizes.begin(), sizes.begin() + 7), (std::vector<std::size_t>{11, 6, 2, 2, 2, 2, 4096}));
}

TEST_F(Upload, ALengthWithoutRoomForTheTimeMakesTheStreamBroken) {
    // A length counts the code, the barcode and four time bytes, so it is at least 5. A shorter one would make
    // a record of overlapping bytes: an empty barcode and a time taken from the next record.
    struct Case {
        const char* what;
        std::string stream;  // from the header's length byte on
        int records;         // -1: the stream is broken
    } cases[] = {
        {"first length 3", Bytes({0x03, 0x01, 0x00, 0x3D, 0x00}), -1},
        {"first length 1", Bytes({0x01, 0x0B, 0x00}), -1},
        {"first length 4", Bytes({0x04, 0x01, 0xB5, 0xE7, 0x3C, 0x00}), -1},
        {"second length 3",
         Bytes({0x08, 0x01, 'A', 'B', 'C', 0xB5, 0xE7, 0x3C, 0xC9, 0x03, 0x01, 0x00, 0x3D, 0x00}), -1},
        {"length 5: an empty barcode", Bytes({0x05, 0x01, 0xB5, 0xE7, 0x3C, 0xC9, 0x00}), 1},
    };
    // One interrogation serves every case; each case only installs its raw stream and clears the
    // log.
    Interrogated();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        device.RawRecordStream = c.stream;
        if (c.records < 0) {
            EXPECT_FALSE(scanner.Cmd_UploadBarcodes());
            EXPECT_EQ(scanner.GetBarcodes().Count(), 0);
            EXPECT_EQ(LogTexts(), std::vector<std::string>(5, "Die Antwort des Scanners ist unzureichend COM3"));
        } else {
            ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
            // Length 5 leaves no barcode bytes: code 0x01 is Code 39 in the vendor table, and
            // B5E73CC9 decodes to 2009-03-15 14:30:45.
            ASSERT_EQ(scanner.GetBarcodes().Count(), c.records);
            EXPECT_EQ(scanner.GetBarcodes().Items(0)->Barcode, "");
            EXPECT_EQ(scanner.GetBarcodes().Items(0)->Symbology, "Code 39");
            EXPECT_EQ(scanner.GetBarcodes().Items(0)->TimeStamp, EncodeDateTime(2009, 3, 15, 14, 30, 45));
        }
    }
}

TEST_F(Upload, APortErrorInTheStreamFailsTheAttempt) {
    device.Records = MakeRecords(5);
    Interrogated();
    line.ReadsBeforeFailure = 3;  // header and two records
    // The fourth read fails once, so both the port error and the broken answer are logged, and the
    // retry reads all five records.
    line.FailReads = 1;
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    ExpectRecords(ExpectedRecords(5));
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{"Reading from the com port failed", "Die Antwort des Scanners ist unzureichend COM3"}));
}
