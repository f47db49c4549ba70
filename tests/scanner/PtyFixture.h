/*
 * Runs a TScanner against the scanner simulator's pseudo-terminal in real time. The constructor
 * links COM7 in a temporary folder to the simulator's slave device and points TERVIO_COM_DIR at
 * that folder. Only then does it apply the port layout, select COM7 and attach the log. The
 * destructor unsets the variable and fails the test if the simulator counted any settings
 * violation. Records and ExpectBarcodes build and check the same generated records.
 */
#pragma once
// A TScanner on a pseudo-terminal served by the scanner simulator, in real time. The port is found the way
// the programs find it: TERVIO_COM_DIR names a folder with the link COM7 to the simulator's device.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/LogFile.h"
#include "scanner/Scanner.h"
#include "support/TempDir.h"
#include "tools/scanner-sim/PtyScanner.h"

class PtyFixture : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    scannersim::PtyScanner sim;
    platform::LogFile log;
    TScanner scanner;

    PtyFixture() {
        std::filesystem::create_symlink(sim.SlavePath(), dir.path() / "COM7");
        ::setenv("TERVIO_COM_DIR", dir.path().c_str(), 1);
        scanner.ApplyPortLayout();
        scanner.SetPort("COM7");
        scanner.SetLogFile(&log);
    }
    ~PtyFixture() override {
        ::unsetenv("TERVIO_COM_DIR");
        EXPECT_EQ(sim.SettingsViolations(), 0) << sim.LastViolation();
    }

    std::vector<std::string> LogTexts() const {
        std::vector<std::string> texts;
        for (const auto& r : log.Records()) texts.push_back(r.Description);
        return texts;
    }

    static std::vector<scannersim::SimRecord> Records(int count) {
        std::vector<scannersim::SimRecord> records;
        for (int i = 0; i < count; ++i) {
            scannersim::SimRecord r;
            // Odd indexes get 0x0B and even ones 0x4A, which the vendor table names EAN-13 and
            // EAN-8+2; ExpectBarcodes expects those names by the same parity.
            r.Code = i % 2 ? 0x0B : 0x4A;
            r.Barcode = "4000000" + std::to_string(100000 + i);
            // For i = 5 this gives 13:05:05 on 2009-03-15, and ExpectBarcodes recomputes the same
            // values with EncodeDateTime.
            r.PackedTime = scannersim::PackTime(2009, 3, 15, 8 + i % 10, i % 60, (i * 13) % 60);
            records.push_back(r);
        }
        return records;
    }

    void ExpectBarcodes(const std::vector<scannersim::SimRecord>& records) {
        // ASSERT stops here, so records is never indexed past its end below.
        ASSERT_EQ(scanner.GetBarcodes().Count(), static_cast<int>(records.size()));
        for (int i = 0; i < scanner.GetBarcodes().Count(); ++i) {
            const TBarcode* b = scanner.GetBarcodes().Items(i);
            EXPECT_EQ(b->Barcode, records[static_cast<std::size_t>(i)].Barcode);
            EXPECT_EQ(b->Symbology, i % 2 ? "EAN-13" : "EAN-8+2");
            EXPECT_EQ(b->TimeStamp, platform::EncodeDateTime(2009, 3, 15, 8 + i % 10, i % 60, (i * 13) % 60));
        }
    }
};
