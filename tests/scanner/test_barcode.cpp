/*
 * Unit tests of the scanner's decoding helpers on a TScanner that never opens a port: hex
 * conversion and bit-string parsing, the packed-time masks, the symbology lookup checked against
 * the vendor table, the owning barcode list, and ScannerToDateTime and DecodeRecord with a log
 * attached. The packed word B5E73CC9 recurs as the reference time 2009-03-15 14:30:45.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "platform/DateTime.h"
#include "platform/LogFile.h"
#include "scanner/Barcode.h"
#include "scanner/Scanner.h"
#include "scanner/SymbologyTable.h"

using platform::EncodeDateTime;

TEST(Hex, BytesToHexAndBinStrToInt) {
    EXPECT_EQ(BytesToHex(std::string("\x0A\xFF\x00", 3)), "0AFF00");
    EXPECT_EQ(BytesToHex(std::string()), "");
    // The string is read most significant digit first, as "101" giving 5 shows, so six leading
    // ones of 32 digits fill the top six bits.
    EXPECT_EQ(BinStrToInt(std::string(6, '1') + std::string(26, '0')), 0xFC000000u);
    // Thirty-three digits do not fit in 32 bits and give 0, as the empty string does.
    EXPECT_EQ(BinStrToInt(std::string(33, '1')), 0u);
    EXPECT_EQ(BinStrToInt(""), 0u);
    EXPECT_EQ(BinStrToInt("101"), 5u);
    // From the top bit down the word holds second (6 bits), minute (6), hour (5), day (5), month
    // (4) and the year offset from 2000 (6).
    EXPECT_EQ(TPackedTimeMask::Second, 0xFC000000u);
    EXPECT_EQ(TPackedTimeMask::Minute, 0x03F00000u);
    EXPECT_EQ(TPackedTimeMask::Hour, 0x000F8000u);
    EXPECT_EQ(TPackedTimeMask::Day, 0x00007C00u);
    EXPECT_EQ(TPackedTimeMask::Month, 0x000003C0u);
    EXPECT_EQ(TPackedTimeMask::Year, 0x0000003Fu);
}

TEST(Symbology, TableCodesAreDistinctAndAddOnsFollowTheirBase) {
    std::set<long> codes;
    // The table holds its codes as hex text, parsed here in base 16; 46 distinct numbers match the
    // size of the vendor table.
    for (const TSymbology& s : Symbologies) codes.insert(std::strtol(s.Code, nullptr, 16));
    EXPECT_EQ(codes.size(), 46u);
    const char* bases[][3] = {{"EAN-13", "EAN-13+2", "EAN-13+5"}, {"UPCA", "UPCA+2", "UPCA+5"},
                              {"EAN-8", "EAN-8+2", "EAN-8+5"},    {"UPCE", "UPCE+2", "UPCE+5"},
                              {"UPCE1", "UPCE1+2", "UPCE1+5"}};
    auto codeOf = [](const std::string& name) {
        for (const TSymbology& s : Symbologies)
            if (name == s.Name) return std::strtol(s.Code, nullptr, 16);
        return -1L;
    };
    for (const auto& b : bases) {
        // For example EAN-13 is 0x0B, EAN-13+2 is 0x4B and EAN-13+5 is 0x8B.
        EXPECT_EQ(codeOf(b[1]), codeOf(b[0]) + 0x40) << b[1];
        EXPECT_EQ(codeOf(b[2]), codeOf(b[0]) + 0x80) << b[2];
    }
}

TEST(Symbology, EveryCodeOfTheVendorsTableGivesItsName) {
    for (const SymbologyRow& row : SymbologyTable) {
        // Each code is tried in both letter cases, e.g. 0x4B as "4B" and "4b".
        for (const char* format : {"%02X", "%02x"}) {
            char hex[3];
            std::snprintf(hex, sizeof hex, format, row.Code);
            TBarcode b;
            b.SetSymbologyFromCode(hex);
            EXPECT_EQ(b.Symbology, row.Name) << hex;
        }
    }
}

TEST(Symbology, LookUpByNumberWhateverTheLetterCase) {
    struct Case { const char* code; const char* name; } cases[] = {
        {"4B", "EAN-13+2"}, {"4b", "EAN-13+2"}, {"0C", "Code 11"}, {"0e", "MSI"}, {"1B", "Data_Matrix"},
        {"31", "RSS limited"}, {"08", "UPCA"}, {"28", "Macro PDF"}, {"16", "Bookland"}, {"42", ""}, {"FF", ""}};
    for (const auto& c : cases) {
        TBarcode b;
        b.Symbology = "stale";
        // The stale name shows that an unknown code such as "42" or "FF" empties the name rather
        // than leaving it.
        b.SetSymbologyFromCode(c.code);
        EXPECT_EQ(b.Symbology, c.name) << c.code;
    }
}

TEST(Barcodes, OwnsItsRecordsAndChecksIndexes) {
    TBarcodes list;
    // Add takes a raw pointer or a unique_ptr and returns the stored pointer, which Items(0) must
    // give back.
    TBarcode* a = list.Add(new TBarcode);
    // Each hex pair becomes one raw byte, a 00 pair included, so the barcode is three bytes long.
    a->SetBarcodeFromHex("41E400");
    EXPECT_EQ(a->Barcode, std::string("A\xE4\x00", 3));
    list.Add(std::make_unique<TBarcode>());
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0), a);
    // Indexes past the end and negative ones both throw.
    EXPECT_THROW(list.Items(2), std::out_of_range);
    EXPECT_THROW(list.Items(-1), std::out_of_range);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

class PackedTime : public ::testing::Test {
protected:
    platform::LogFile log;
    TScanner scanner;
    // No port is opened; the log only receives the decoding failures.
    PackedTime() { scanner.SetLogFile(&log); }
};

TEST_F(PackedTime, DecodesValidTimes) {
    // Worked case for B5E73CC9: the top six bits 101101 are 45 seconds, then 011110 is minute 30,
    // 01110 is hour 14, 01111 is day 15, 0011 is month 3, and 001001 is year 9, that is 2009.
    struct Case { const char* hex; TDateTime expected; } cases[] = {
        {"B5E73CC9", EncodeDateTime(2009, 3, 15, 14, 30, 45)},
        {"00503CC9", EncodeDateTime(2009, 3, 15, 0, 5, 0)},
        {"0000F488", EncodeDateTime(2008, 2, 29, 1, 0, 0)},   // leap day of 2008
        {"000084BF", EncodeDateTime(2063, 2, 1, 1, 0, 0)},    // year field 63
        {"efbbfcc0", EncodeDateTime(2000, 3, 31, 23, 59, 59)},  // lower-case digits, year 2000
    };
    for (const auto& c : cases) {
        // t starts at -1 so that a success visibly overwrites it.
        TDateTime t = -1;
        EXPECT_TRUE(scanner.ScannerToDateTime(c.hex, t)) << c.hex;
        EXPECT_EQ(t, c.expected) << c.hex;
    }
    EXPECT_TRUE(log.Records().empty());
}

TEST_F(PackedTime, InvalidTimesAreLogged) {
    for (const char* hex : {"00000000", "0000F489" /* 2009-02-29 */, "000C3CC9" /* hour 24 */, "F0003CC9" /* second 60 */}) {
        TDateTime t = -1;
        EXPECT_FALSE(scanner.ScannerToDateTime(hex, t)) << hex;
        // A failed decode sets the time to 0, and the hex text appears in both the log entry and
        // the last message.
        EXPECT_EQ(t, 0);
        ASSERT_FALSE(log.Records().empty());
        EXPECT_EQ(log.Records().back().Title, "Location: ScannerToDateTime");
        EXPECT_EQ(log.Records().back().Description, std::string("EncodeDateTime failed with TimeBytes \"") + hex + "\"");
        EXPECT_EQ(scanner.GetLastMessage(), log.Records().back().Description);
    }
}

TEST_F(PackedTime, RecordDecodingCountsFromBothEnds) {
    // DecodeRecord reads its string from both ends: the code first, the next record's length last,
    // the four bytes before that as the time, and the barcode in between; it returns that last
    // byte. invalid starts true so the first check shows a valid time sets it false.
    bool invalid = true;
    // n = 8: Code 39, "ABC", 2009-03-15 14:30:45, end of stream.
    EXPECT_EQ(scanner.DecodeRecord(std::string("\x01\x41\x42\x43\xB5\xE7\x3C\xC9\x00", 9), &invalid), 0);
    EXPECT_FALSE(invalid);
    // n = 5: no barcode bytes; the next record is 12 long.
    EXPECT_EQ(scanner.DecodeRecord(std::string("\x4b\xB5\xE7\x3C\xC9\x0C", 6), &invalid), 12);
    // An unknown code and an invalid time still make a record.
    EXPECT_EQ(scanner.DecodeRecord(std::string("\x42Z\x00\x00\x00\x00\x07", 7), &invalid), 7);
    EXPECT_TRUE(invalid);
    const TBarcodes& list = scanner.GetBarcodes();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0)->Symbology, "Code 39");
    EXPECT_EQ(list.Items(0)->Barcode, "ABC");
    EXPECT_EQ(list.Items(0)->TimeStamp, EncodeDateTime(2009, 3, 15, 14, 30, 45));
    EXPECT_EQ(list.Items(1)->Symbology, "EAN-13+2");
    EXPECT_EQ(list.Items(1)->Barcode, "");
    // The unknown code 0x42 leaves the name empty, and the all-zero time leaves the stamp at 0.
    EXPECT_EQ(list.Items(2)->Symbology, "");
    EXPECT_EQ(list.Items(2)->Barcode, "Z");
    EXPECT_EQ(list.Items(2)->TimeStamp, 0);
}
