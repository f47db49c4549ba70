// Whole updates through the client's own entry points: the panel test server publishes cabinets made by gcab,
// signatures made by openssl, and the fake loader plug-in plays a terminal in a worker of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "client/Startup.h"
#include "client/UpdateRig.h"
#include "support/FakeLoadDll.h"

using client::BoxResult;
using client::Control;
using testsupport::FakeLoadDllScript;
using testsupport::UpdateRig;

namespace {

const std::string Elf = "\x7f" "ELF program bytes";

class Update : public UpdateRig {
protected:
    void SetUp() override {
        UpdateRig::SetUp();
        client->SetWindowsReady();
        // The loader's worker runs in real time while the client's waits run on the virtual clock: each wait
        // gives the worker a little real time, up to budgets that a test renews (a loader that never ends
        // then runs out its thirty minutes on the virtual clock alone).
        clock.OnSleep = [this](unsigned ms) {
            int& budget = ms >= 100 ? realLongWaits : realShortWaits;
            if (budget <= 0) return;
            --budget;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms >= 100 ? 10 : 1));
        };
    }
    void RenewRealTime() {
        realLongWaits = 150;
        realShortWaits = 500;
    }
    int realLongWaits = 0;
    int realShortWaits = 0;
};

}  // namespace

TEST_F(Update, ProgramFilesFromTheHelpMenu) {
    const std::string newClient = Elf + " new client";
    const std::string newDat = ShippedSettings() + "Timed Statusbar=0\r\n";
    Offer("Tervio-Client", {{"Tervio-Client", newClient}, Signed("Tervio-Client", newClient)});
    OfferFile("tool.exe", "MZ unsigned tool");
    Offer("print.dll", {{"print.dll", "MZ print"}, {"print.dll.p7s", SignatureOf(Stranger(), "print.dll", "MZ print")}});
    OfferFile("helper", Elf + " unsigned helper");
    Offer("Tervio-Client.dat", {{"Tervio-Client.dat", newDat}, Signed("Tervio-Client.dat", newDat)});
    OfferFile("news.xml", "<news/>");
    OfferFile("KPV21100.S32", "S0 scanner software");
    // Already there with the listed CRC: in the program folder, and in the update folder beside an older copy.
    program.write("same.txt", "same");
    OfferFile("same.txt", "same");
    program.write("older.txt", "old");
    std::filesystem::create_directory(program.path() / "Update");
    program.write("Update/older.txt", "new");
    OfferFile("older.txt", "new");
    client->Settings.DownloadAskLimit = 1024;

    // No: nothing is downloaded.
    ui.Answers = {BoxResult::No};
    ASSERT_TRUE(client->Execute(Control::miSWUpdate));
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_NE(ui.Boxes[0].Text.find(" kB)"), std::string::npos);
    EXPECT_TRUE(Requested().empty());
    EXPECT_FALSE(ui.Terminated);

    // Yes: the program files come, the scanner software does not (another menu item asks for it).
    ui.Answers = {BoxResult::Yes};
    ASSERT_TRUE(client->Execute(Control::miSWUpdate));
    EXPECT_EQ(Requested(), (std::vector<std::string>{"Tervio-Client.cab", "tool.exe.cab", "print.dll.cab",
                                                     "helper.cab", "Tervio-Client.dat.cab", "news.xml.cab"}));
    // Three program files were refused for their signatures.
    EXPECT_EQ(ui.LastStatus(), "Das Update ist fehlgeschlagen");
    EXPECT_NE(LogText("Update failed").find("tool.exe"), std::string::npos);
    EXPECT_EQ(program.read("Update/Tervio-Client"), newClient);
    EXPECT_EQ(program.read("Backup/Tervio-Client.bak"), newClient);
    for (const char* gone : {"tool.exe", "print.dll", "helper"}) {
        EXPECT_FALSE(InProgram(gone)) << gone;
        EXPECT_FALSE(InUpdate(gone)) << gone;
    }
    EXPECT_EQ(program.read("Tervio-Client.dat"), newDat);
    EXPECT_TRUE(InProgram("Tervio-Client.dat.p7s"));
    EXPECT_FALSE(client->Settings.TimedStatusbar);  // the new settings file is read at once
    EXPECT_TRUE(InProgram("news.xml"));
    // Not downloaded again, but the copy waiting in the update folder is installed with the rest.
    EXPECT_EQ(program.read("older.txt"), "new");
    const auto deinstalled = Deinstalled();
    for (const std::string& path :
         {program.file("Backup/Tervio-Client.bak"), program.file("Backup/Tervio-Client.dat.bak"),
          program.file("Tervio-Client.dat"), program.file("Tervio-Client.dat.p7s"), program.file("news.xml")})
        EXPECT_NE(std::find(deinstalled.begin(), deinstalled.end(), path), deinstalled.end()) << path;
    // The new client made the client hand over to the launcher: it holds the ending mutex and asked to end.
    EXPECT_TRUE(ui.Terminated);
    EXPECT_TRUE(client::InstanceMutex().Owned());
    EXPECT_TRUE(Logged("Start of the launcher failed"));  // there is no launcher in this program folder

    // The next list brings a settings file that nobody signed: the installed one stays.
    list.clear();
    OfferFile("Tervio-Client.dat", ShippedSettings());
    ui.Answers = {BoxResult::Yes};
    ASSERT_TRUE(client->Execute(Control::miSWUpdate));
    EXPECT_EQ(program.read("Tervio-Client.dat"), newDat);
    EXPECT_FALSE(client->Settings.TimedStatusbar);
}

// Scanner software through the loader with its worker: a version read that answers 1040 and a load, one that
// answers 1030 only, a load that fails, and one that never ends.
TEST_F(Update, ScannerSoftwareThroughTheLoader) {
    device.Software = "KPV21000";
    ScannerFound();
    testsupport::InstallFakeLoadDll(program.folder());
    const struct {
        const char* version;
        const char* load;
        bool loaded, updateScanner;
        const char* logTitle;
    } cases[] = {
        {"os", "ok", true, true, ""},
        {"rom", "ok", false, false, ""},
        {"os", "error:120", true, false, "LoadDll Download Status Error"},
        {"os", "never", true, false, "LoadDll timeout"},
    };
    OfferFile("KPV21100.S32", "S0 scanner software");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.load);
        FakeLoadDllScript script(c.version, c.load, 2);
        client->FUpdateScanner = true;
        client->lfLogFile.Clear();
        window.Progress.clear();
        const int clears = device.Clears;
        RenewRealTime();
        ASSERT_TRUE(client->Execute(Control::miScannerUpdate));
        const std::string calls = script.Calls();
        EXPECT_EQ(calls.find("StartLoad") != std::string::npos, c.loaded) << calls;
        EXPECT_EQ(client->FUpdateScanner, c.updateScanner);
        EXPECT_EQ(device.Clears - clears, c.loaded ? 1 : 0);
        EXPECT_FALSE(InUpdate("KPV21100.S32"));
        if (*c.logTitle) {
            EXPECT_TRUE(Logged(c.logTitle)) << ::testing::PrintToString(LogTitles());
        }
        if (c.loaded && c.updateScanner) {
            ASSERT_FALSE(window.Progress.empty());
            EXPECT_EQ(window.Progress.back(), 100);
        }
        // A load that did not end well lowers FUpdateScanner and ends the update as a failure.
        EXPECT_EQ(ui.LastStatus(), c.updateScanner ? "Das Update ist beendet" : "Das Update ist fehlgeschlagen");
    }
}

// Cancelled at the scanner step: nothing is loaded, the software stays for a later run, nothing is re-read.
TEST_F(Update, CancelBeforeTheScannerStep) {
    device.Software = "KPV21000";
    ScannerFound();
    testsupport::InstallFakeLoadDll(program.folder());
    FakeLoadDllScript script("os", "ok", 2);
    OfferFile("KPV21100.S32", "S0 scanner software");
    OfferFile("Tervio-Client.dat", "unsigned");
    window.OnMessage = [this](const std::string& text) {
        if (text == "Die Software des Scanners wird aktualisiert") client->UpdateRun.btnCancelClick();
    };
    CheckBoth();
    EXPECT_EQ(ui.LastStatus(), "Sie haben den Update-Vorgang abgebrochen");
    EXPECT_EQ(script.Calls(), "");
    EXPECT_TRUE(InUpdate("KPV21100.S32"));
    EXPECT_EQ(device.Clears, 0);
    EXPECT_TRUE(Logged("signature check failed"));  // the files were handled before the press counted
}
