#pragma once
// A TScanner on the in-memory line to a simulated scanner, on the virtual clock, with a log attached.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/LogFile.h"
#include "scanner/Scanner.h"
#include "scanner/SymbologyTable.h"
#include "tools/scanner-sim/MemoryLine.h"
#include "tools/scanner-sim/ScannerDevice.h"

class SimFixture : public ::testing::Test {
protected:
    platform::VirtualClock clock;
    platform::ScopedClock scoped{clock};
    scannersim::ScannerDevice device;
    scannersim::MemoryLine line{device};
    platform::LogFile log;
    TScanner scanner;

    SimFixture() {
        scanner.ComPort->SetOpener(line.Opener());
        scanner.ApplyPortLayout();
        scanner.SetPort("COM3");
        scanner.SetLogFile(&log);
        scanner.ComPort->Open();
    }

    static std::string Bytes(std::initializer_list<int> values) {
        std::string s;
        for (int v : values) s.push_back(static_cast<char>(v));
        return s;
    }

    // What a generated record must decode to: the name of its code in the vendor's table, its bytes and the
    // calendar time it was packed from.
    struct ExpectedRecord {
        std::string Symbology;
        std::string Barcode;
        platform::TDateTime Time;
    };

    // Varied records: every symbology code of the table in turn, barcodes of 0 to 40 bytes (any byte value),
    // valid times spread over the years the packing can hold.
    static std::vector<ExpectedRecord> ExpectedRecords(int count) {
        std::vector<ExpectedRecord> records;
        for (int i = 0; i < count; ++i) {
            ExpectedRecord r;
            r.Symbology = SymbologyTable[static_cast<std::size_t>(i) % SymbologyTable.size()].Name;
            for (int k = 0; k < i % 41; ++k) r.Barcode.push_back(static_cast<char>((i * 37 + k * 11) & 0xFF));
            r.Time = platform::EncodeDateTime(2000 + i % 64, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
            records.push_back(r);
        }
        return records;
    }
    static std::vector<scannersim::SimRecord> MakeRecords(int count) {
        std::vector<scannersim::SimRecord> records;
        for (int i = 0; i < count; ++i) {
            scannersim::SimRecord r;
            r.Code = SymbologyTable[static_cast<std::size_t>(i) % SymbologyTable.size()].Code;
            for (int k = 0; k < i % 41; ++k) r.Barcode.push_back(static_cast<char>((i * 37 + k * 11) & 0xFF));
            r.PackedTime = scannersim::PackTime(2000 + i % 64, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
            records.push_back(r);
        }
        return records;
    }

    std::vector<std::string> LogTitles() const {
        std::vector<std::string> titles;
        for (const auto& r : log.Records()) titles.push_back(r.Title);
        return titles;
    }
    std::vector<std::string> LogTexts() const {
        std::vector<std::string> texts;
        for (const auto& r : log.Records()) texts.push_back(r.Description);
        return texts;
    }

    // Interrogates so that the serial number is known, and forgets the traffic and log of it.
    void Interrogated() {
        ASSERT_TRUE(scanner.Cmd_Interrogate());
        line.Ops.clear();
        device.Requests.clear();
        log.Clear();
    }
};
