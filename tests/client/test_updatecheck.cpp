#include <gtest/gtest.h>

#include <algorithm>

#include "client/UpdateRig.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

using client::BoxButtons;
using client::BoxKind;
using client::BoxResult;
using testsupport::UpdateRig;

namespace {

class UpdateCheck : public UpdateRig {
protected:
    client::TUpdateCheck& check() { return client->UpdateCheck; }
};

}  // namespace

TEST(UpdateCheckSizeText, BytesKilobytesMegabytesRoundedDown) {
    const struct {
        std::int32_t size;
        const char* text;
    } cases[] = {{0, "0 Byte"},       {1024, "1024 Byte"},    {1025, "1 kB"}, {2047, "1 kB"},
                 {1048576, "1024 kB"}, {1048577, "1 MB"}, {2147483647, "2047 MB"}};
    for (const auto& c : cases) EXPECT_EQ(client::TUpdateCheck::SizeText(c.size), c.text) << c.size;
}

TEST_F(UpdateCheck, TheDownloadQuestionIsTheProgramsOwnYesNoBox) {
    ui.Answers = {BoxResult::No};
    EXPECT_EQ(check().AskForDownload(20480), BoxResult::No);
    ASSERT_EQ(ui.Boxes.size(), 1u);
    const auto& box = ui.Boxes[0];
    EXPECT_EQ(box.Kind, BoxKind::Confirmation);
    EXPECT_EQ(box.Buttons, BoxButtons::YesNo);
    EXPECT_EQ(box.Title, "Tervio-Client");
    EXPECT_TRUE(box.OwnButtons);
    EXPECT_EQ(box.Text, platform::Ansi("Es sind aktualisierte Dateien auf dem Dalvek Server vorhanden (Größe: etwa "
                                       "20 kB).\n\r Sollen diese nun heruntergeladen werden ?"));
}

// The ask limit decides whether the question comes, and the answer whether anything is downloaded.
TEST_F(UpdateCheck, AsksAtTheLimitAndDownloadsOnlyOnYes) {
    const struct {
        int limit;
        std::int64_t total;
        std::optional<BoxResult> answer;  // none: no question expected
        bool downloads;
    } cases[] = {
        {20480, 20479, {}, true},          {20480, 20480, BoxResult::Yes, true},
        {20480, 20480, BoxResult::No, false}, {-1, 5000000, {}, true},
        {0, 1, BoxResult::Yes, true},      {0, 1, BoxResult::Closed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " / " + std::to_string(c.total));
        client->Settings.DownloadAskLimit = c.limit;
        list.clear();
        ListLine("tool.txt", 1, c.total, "http://" + panel->HostPort() + "/files/missing.cab");
        panel->ClearRequests();
        ui.Boxes.clear();
        ui.Statuses.clear();
        window.Shown = 0;
        if (c.answer) ui.Answers = {*c.answer};
        CheckBoth();
        EXPECT_EQ(ui.Boxes.size(), c.answer ? 1u : 0u);
        EXPECT_EQ(window.Shown, c.downloads ? 1 : 0);
        EXPECT_EQ(Requested().size(), c.downloads ? 1u : 0u);
        // The download fails (the cabinet is missing): the update ends as a failure.
        EXPECT_EQ(ui.LastStatus(), c.downloads ? "Das Update ist fehlgeschlagen" : "Es wird nach neuen Dateien gesucht");
    }
}

TEST_F(UpdateCheck, ScannerSoftwareFilesByTheirExactExtension) {
    const struct {
        const char* name;
        bool scanner;
    } cases[] = {{"abc.S32", true}, {"abc.hex", true},    {"abc.s32", false}, {"abc.HEX", false},
                 {"S32", false},    {"a.S32.txt", false}, {"a.b.S32", true},  {".hex", true}};
    for (const auto& c : cases) EXPECT_EQ(check().IsScannerSoftwareFile(c.name), c.scanner) << c.name;
}

TEST_F(UpdateCheck, ScannerSoftwareIsNeededWhenItFitsTheFoundScannerAndDiffers) {
    device.Software = "KPV21000";
    const struct {
        const char* name;
        bool klicker, found, updateScanner, always;
        std::string version;  // empty: as the scanner answered
        bool needed;
    } cases[] = {
        {"KPV21100.S32", false, true, true, false, "", true},
        {"kpv21000.S32", false, true, true, false, "", false},   // the base name's case does not count
        {"KPV21100.s32", false, true, true, false, "", false},   // the extension's does
        {"KPV21100.hex", false, true, true, false, "", false},   // Klicker software for a cradle scanner
        {"LBBV3000.hex", true, true, true, false, "", true},
        {"LBBV3000.S32", true, true, true, false, "", false},
        {"KPV21100.S32", false, true, false, false, "", false},  // nothing asked for it
        {"KPV21100.S32", false, true, false, true, "", true},    // "Always Scanner Update"
        {"KPV21100.S32", false, false, true, false, "", false},  // no scanner found in this run
        {"KPV21100.S32", false, true, true, false, "-", false},  // its version is not known
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(c.klicker ? " Klicker" : " cradle"));
        device.Software = c.klicker ? "LBBV2000" : "KPV21000";
        if (c.version == "-") device.Software = "        ";
        ScannerFound(c.klicker);
        client->FScannerFound = c.found;
        client->FUpdateScanner = c.updateScanner;
        client->Settings.AlwaysScannerUpdate = c.always;
        EXPECT_EQ(check().ScannerSoftwareNeeded(c.name), c.needed);
    }
}

TEST_F(UpdateCheck, WithoutAnUpdateListPageNothingHappensAtAll) {
    client->Internet.SetUpdateListPage("");
    OfferFile("tool.txt", "x");
    CheckBoth();
    EXPECT_TRUE(ui.Statuses.empty());
    EXPECT_TRUE(ui.MainWindowEnabled);
    EXPECT_EQ(ui.BroughtToFront, 0);
    EXPECT_TRUE(panel->Requests().empty() || panel->Requests().back().Path != "/client/client_filelist.asp");
}

TEST_F(UpdateCheck, AListThatCannotBeFetchedIsLoggedAndTheWindowsComeBack) {
    window.Visible = true;
    ASSERT_TRUE(client->Internet.OpenSession());
    panel->Stop();  // nobody answers any more
    client->UpdateCheck.CheckForUpdates(true, false);
    EXPECT_EQ(LogTitles(), std::vector<std::string>{"Receive Update List failed"});
    EXPECT_FALSE(window.Visible);
    EXPECT_TRUE(ui.MainWindowEnabled);
    EXPECT_EQ(ui.BroughtToFront, 1);
    EXPECT_EQ(ui.LastStatus(), "Es wird nach neuen Dateien gesucht");
}

// An error that ends the update where it occurs (here the list's record that cannot be written) ends it as a
// failure, and goes on to the exception logger.
TEST_F(UpdateCheck, AnErrorThatEndsTheUpdateIsReportedAsAFailure) {
    OfferFile("notes.txt", "notes");
    platform::fs::SetFaultInjector([this](platform::fs::FileOp op, const std::string& path) {
        return op == platform::fs::FileOp::Write && path == client->Internet.UpdateFileName();
    });
    EXPECT_ANY_THROW(CheckBoth());
    platform::fs::SetFaultInjector({});
    EXPECT_TRUE(Logged("Update failed"));
    EXPECT_EQ(ui.LastStatus(), "Das Update ist fehlgeschlagen");
    EXPECT_TRUE(ui.MainWindowEnabled);
}

// Files already present with the listed CRC-32 are not downloaded again: in the program folder, or in the
// update folder even when the program folder holds an older copy.
TEST_F(UpdateCheck, FilesPresentWithTheListedCrcAreNotDownloaded) {
    program.write("same.txt", "same");
    program.write("older.txt", "old");
    std::filesystem::create_directory(program.path() / "Update");
    program.write("Update/older.txt", "new");
    OfferFile("same.txt", "same");
    OfferFile("older.txt", "new");
    OfferFile("changed.txt", "changed");
    OfferFile("empty.txt", "");  // size 0 of its own, but its cabinet has a size
    CheckBoth();
    EXPECT_EQ(Requested(), (std::vector<std::string>{"changed.txt.cab", "empty.txt.cab"}));
}

TEST_F(UpdateCheck, NothingLeftToDownloadEndsQuietly) {
    list.clear();
    ListLine("zero.txt", 1, 0, "http://" + panel->HostPort() + "/files/zero.cab");
    ListLine("zero2.txt", 2, 0, "http://" + panel->HostPort() + "/files/zero2.cab");
    CheckBoth();
    EXPECT_EQ(window.Shown, 0);
    EXPECT_TRUE(Requested().empty());
    EXPECT_TRUE(ui.Boxes.empty());
}

// Of two needed scanner files the first listed is loaded; both are downloaded and unpacked.
TEST_F(UpdateCheck, TheFirstListedNeededScannerFileIsTheOneToLoad) {
    device.Software = "KPV21000";
    ScannerFound();
    OfferFile("KPV21100.S32", "S0 first");
    OfferFile("KPV21200.S32", "S0 second");
    OfferFile("KPV21000.S32", "S0 what it runs");
    CheckBoth();
    EXPECT_TRUE(check().WithScanner);
    EXPECT_EQ(check().ScannerFileName, "KPV21100.S32");
    EXPECT_EQ(Requested(), (std::vector<std::string>{"KPV21100.S32.cab", "KPV21200.S32.cab"}));
    EXPECT_TRUE(InUpdate("KPV21200.S32"));  // left for a loader
}

// Each Help-menu item asks for one kind only, in a session of its own.
TEST_F(UpdateCheck, HelpMenuItemsAskForOneKindEach) {
    device.Software = "KPV21000";
    ScannerFound();
    client->SetWindowsReady();
    OfferFile("KPV21100.S32", "S0 software");
    OfferFile("news.xml", "<news/>");

    ASSERT_TRUE(client->Execute(client::Control::miSWUpdate));
    EXPECT_EQ(Requested(), std::vector<std::string>{"news.xml.cab"});
    EXPECT_FALSE(client->Internet.SessionIsOpen());
    EXPECT_EQ(ui.BusyDepth, 0);
    EXPECT_GT(ui.BusyCalls, 0);

    panel->ClearRequests();
    ASSERT_TRUE(client->Execute(client::Control::miScannerUpdate));
    EXPECT_EQ(Requested(), std::vector<std::string>{"KPV21100.S32.cab"});
    EXPECT_FALSE(ui.Terminated);
}

TEST_F(UpdateCheck, UnderMaintenanceNoListIsFetchedAndTheSessionStaysOpen) {
    client->SetWindowsReady();
    panel->SetMaintenanceBody("[Maintaince Window]Heute Wartung");
    OfferFile("news.xml", "<news/>");
    ASSERT_TRUE(client->Execute(client::Control::miSWUpdate));
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Kind, BoxKind::Warning);
    EXPECT_EQ(ui.Boxes[0].Text, "Heute Wartung");
    for (const auto& r : panel->Requests()) EXPECT_NE(r.Path, "/client/client_filelist.asp");
    EXPECT_TRUE(client->Internet.SessionIsOpen());
}

TEST_F(UpdateCheck, NoConnectionIsLoggedAndShownAsTheSettingsSay) {
    client->SetWindowsReady();
    client->Internet.SetServer("127.0.0.1:");  // a Server value with an empty port cannot be opened
    for (const bool box : {false, true}) {
        client->Settings.ConnectionMessageActive = box;
        ui.Boxes.clear();
        ASSERT_TRUE(client->Execute(client::Control::miSWUpdate));
        EXPECT_TRUE(Logged("open session failed"));
        if (box) {
            ASSERT_EQ(ui.Boxes.size(), 1u);
            EXPECT_EQ(ui.Boxes[0].Kind, BoxKind::Error);
            EXPECT_EQ(ui.Boxes[0].Text, "Es konnte keine Internetverbindung hergestellt werden.");
        } else {
            EXPECT_TRUE(ui.Boxes.empty());
            EXPECT_EQ(ui.LastStatus(), "Es konnte keine Internetverbindung hergestellt werden.");
        }
    }
}
