// The scanner search as the main window runs it, the enable rule, the port pop-up and the volume actions.

#include <gtest/gtest.h>

#include <map>

#include "client/ClientRig.h"
#include "client/Settings.h"
#include "platform/ComPort.h"
#include "platform/Text.h"

using client::Control;
using client::TScannerSearch;

namespace {

class ScannerSearch : public testsupport::ClientRig {
protected:
    TScannerSearch& search = client.Search;
};

// Each case builds its own folder, client and recording UI, so nothing from an earlier case
// carries over. Reading the table: without a scanner, NoScannerButtonDisable turns off send, diary
// and Varelo, while a false switch lets them follow their own settings. The volume menu needs a
// found scanner in every case. A server that is down turns off send, diary and Varelo but not the
// volume menu.
TEST(EnableRule, FollowsTheScannerTheSwitchesAndTheServerDownFlag) {
    struct Case {
        bool found, noScannerDisable, sendActive, diaryActive, serverDown;
        bool send, diary, varelo, volume;
    } cases[] = {
        {true, true, true, true, false, true, true, true, true},
        {false, true, true, true, false, false, false, false, false},
        {false, false, true, true, false, true, true, true, false},   // no scanner, and the switch allows it
        {true, true, false, true, false, false, true, true, true},
        {true, true, true, false, false, true, false, true, true},
        {true, true, true, true, true, false, false, false, true},    // server down: the volume menu stays
        {false, false, true, true, true, false, false, false, false},
    };
    // The struct gives the inputs first and the expected enabled states of the four controls after
    // them, in the order they are checked below.
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        client::TClient client(dir.folder());
        testsupport::RecordingUi ui;
        client.SetUi(&ui);
        client.Settings.NoScannerButtonDisable = c.noScannerDisable;
        client.Settings.SendBarcodesActive = c.sendActive;
        client.Settings.OpenDiaryActive = c.diaryActive;
        client.FServerDown = c.serverDown;
        // The settings and the server-down flag are set before this call because the rule is
        // applied here, from whatever the client holds at that moment; the UI is read right after
        // it.
        client.Search.SetScannerFound(c.found);
        SCOPED_TRACE(::testing::Message() << "found " << c.found << ", button disable " << c.noScannerDisable
                                          << ", send " << c.sendActive << ", diary " << c.diaryActive << ", down "
                                          << c.serverDown);
        EXPECT_EQ(ui.Enabled[Control::caSendBarcodes], c.send);
        EXPECT_EQ(ui.Enabled[Control::caOpenDiary], c.diary);
        EXPECT_EQ(ui.Enabled[Control::caVareloPanel], c.varelo);
        EXPECT_EQ(ui.Enabled[Control::miScannerVolume], c.volume);
        // Besides applying the rule, SetScannerFound records the state in the client's
        // FScannerFound.
        EXPECT_EQ(client.FScannerFound, c.found);
    }
}

// A search that succeeds is checked on every side it touches: the client's flags, the Internet
// scanner ID, the stored port, the status panel, the volume menu and the layout.
TEST_F(ScannerSearch, AFoundScannerBecomesTheCurrentOneAndTheStatusBarComesBack) {
    device.Parameters[2] = 3;  // middle
    // An ID that differs from the device's, together with a cleared update flag, lets the test see
    // the search replace the ID and raise FUpdateScanner as a result.
    client.Internet.SetScannerID("OTHER");
    client.FUpdateScanner = false;
    search.caFindScannerExecute();

    EXPECT_TRUE(client.FScannerFound);
    EXPECT_EQ(client.Internet.ScannerID(), device.SerialHex());
    EXPECT_TRUE(client.FUpdateScanner);
    // COM1 is the port on which the rig's device answers, so it is stored as the last port and
    // shown in panel 3.
    EXPECT_EQ(client.SysInfo.LastPort, "COM1");
    EXPECT_EQ(ui.PanelTexts[3], "Port: COM1");
    EXPECT_TRUE(ui.Checked[Control::miVolumeMiddle]);
    EXPECT_FALSE(ui.Checked[Control::miVolumeSilent]);
    EXPECT_FALSE(search.VolumeActionChecked(2));  // the search marks the menu, not the action
    EXPECT_TRUE(ui.Enabled[Control::caSendBarcodes]);

    // Statuses are kept in order: an untimed search text first, a text for each port being
    // checked, and a timed success text last.
    ASSERT_GE(ui.Statuses.size(), 3u);
    EXPECT_EQ(ui.Statuses.front().Text, "Suche nach dem Scanner...");
    EXPECT_FALSE(ui.Statuses.front().Timed);
    EXPECT_TRUE(ui.SawStatus(platform::Ansi("Überprüfe Port COM1")));
    EXPECT_EQ(ui.Statuses.back().Text, "Der Scanner wurde gefunden");
    EXPECT_TRUE(ui.Statuses.back().Timed);
    EXPECT_GT(ui.SearchProgressMaximum, 0);

    // The search layout is undone: panel 0 is back at 396, panel 1 and the progress bar are
    // hidden, the find button is enabled again and every busy call has been matched.
    EXPECT_EQ(ui.PanelWidths[0], 396);
    EXPECT_EQ(ui.PanelWidths[1], 0);
    EXPECT_FALSE(ui.SearchProgressShown);
    EXPECT_TRUE(ui.Enabled[Control::btnFindScanner]);
    EXPECT_EQ(ui.BusyDepth, 0);
}

// An ID equal to the device's leaves FUpdateScanner at whatever value it had, checked once with
// true and once with false. Volume parameter 0 leaves a mark the user already set in the menu.
TEST_F(ScannerSearch, TheSameIdLeavesTheUpdateFlagAndVolumeZeroLeavesTheMarks) {
    device.Parameters[2] = 0;
    client.Internet.SetScannerID(device.SerialHex());
    client.FUpdateScanner = true;
    ui.Checked[Control::miVolumeLoud] = true;
    search.SearchScanner();
    EXPECT_TRUE(client.FScannerFound);
    EXPECT_TRUE(client.FUpdateScanner);
    EXPECT_TRUE(ui.Checked[Control::miVolumeLoud]);

    client.FUpdateScanner = false;
    search.SearchScanner();
    EXPECT_FALSE(client.FUpdateScanner);
}

// A silent device makes the search fail: its failure text stays untimed on the bar, and the
// controls that need a scanner are disabled while the find button comes back.
TEST_F(ScannerSearch, NoScannerLeavesTheSearchTextAndDisablesWhatNeedsOne) {
    sessionrig::Silence(device);
    search.SearchScanner();
    EXPECT_FALSE(client.FScannerFound);
    EXPECT_EQ(ui.LastStatus(), "Scanner konnte nicht gefunden werden");
    EXPECT_FALSE(ui.Statuses.back().Timed);
    EXPECT_FALSE(ui.Enabled[Control::caSendBarcodes]);
    EXPECT_FALSE(ui.Enabled[Control::miScannerVolume]);
    EXPECT_TRUE(ui.Enabled[Control::btnFindScanner]);
}

// The search throws EComPort from the unopenable port. FScannerFound keeps the true set before it,
// yet send and diary stay disabled, because the throw skips the step that applies the rule again.
TEST_F(ScannerSearch, AnErrorEndsTheSearchWithTheLayoutBackAndTheRuleNotApplied) {
    client.Search.SetScannerFound(true);
    OfferPorts({2});  // a port that the port layer cannot open
    client.Scanner.SetPort("COM2");
    EXPECT_THROW(search.SearchScanner(), platform::EComPort);
    EXPECT_TRUE(client.FScannerFound);
    EXPECT_FALSE(ui.Enabled[Control::caSendBarcodes]);
    EXPECT_FALSE(ui.Enabled[Control::caOpenDiary]);
    EXPECT_TRUE(ui.Enabled[Control::btnFindScanner]);
    EXPECT_EQ(ui.PanelWidths[0], 396);
    EXPECT_FALSE(ui.SearchProgressShown);
    EXPECT_EQ(ui.BusyDepth, 0);
}

// After a start that could not read the user file, the exit writes what the run learned of the scanner and
// keeps the file's own values for the rest: nothing while no scanner answered (the search tried ports all the
// same), the port the user chose, all that a search found out about the scanner that answered, and the volume
// the user set (the volume menu stays as it was when the search at start ends with an error).
TEST_F(ScannerSearch, AfterAStartThatCouldNotReadTheUserFileTheExitSavesWhatTheSearchLearned) {
    // These values are written into the user file for every case; any key a case does not learn
    // must read back exactly like this after the exit save.
    const std::map<std::string, std::string> held = {
        {"Scanner Port", "COM7"},  {"Scanner Volume", "1"},         {"Scanner ID", "K358-0"},
        {"Update scanner", "0"},   {"Scanner Software Version", "OLD SW"}, {"Scanner Operating System", "OLD OS"},
        {"Is Klicker", "1"},
    };
    const std::string ini = dir.file("Tervio-Client.ini");
    // The device reports level 3, and a successful search stores it as "2" (see the scannerLearned
    // branch), whereas a level of 3 that the user sets is stored as "3".
    device.Parameters[2] = 3;  // middle
    // The search member holds a capture-less lambda turned into a function pointer. volumeSet
    // defaults to null, so only the last case names a level.
    const struct Case {
        const char* what;
        bool answers;
        void (*search)(TScannerSearch&);
        bool found, portLearned, scannerLearned;
        const char* volumeSet = nullptr;  // the level the user set
    } cases[] = {
        {"no scanner answered", false, [](TScannerSearch& s) { s.SearchScanner(); }, false, false, false},
        {"the user chose a port", false, [](TScannerSearch& s) { s.PortMenuItemClick("COM1"); }, false, true, false},
        {"a search found the scanner", true, [](TScannerSearch& s) { s.SearchScanner(); }, true, true, true},
        {"the user set the volume", true, [](TScannerSearch& s) { s.caScanVolumeExecute(3); }, false, false, false,
         "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the found state makes each case start the way a fresh run would, before the
        // settings load.
        search.SetScannerFound(false);  // each case a start of its own
        std::string user = "[SCANNER]\r\n";
        for (const auto& [key, value] : held) user += key + "=" + value + "\r\n";
        dir.write("Tervio-Client.ini", user);
        // Only reading the user file fails, so LoadSettings(true) runs the start that could not
        // read it. The injector is removed at once so that the save and the read-back below work.
        platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
            return op == platform::fs::FileOp::Read && path == ini;
        });
        client.LoadSettings(true);
        platform::fs::SetFaultInjector({});
        device.ClearFaults();
        if (!c.answers) sessionrig::Silence(device);
        c.search(search);
        ASSERT_EQ(client.FScannerFound, c.found);
        client.SaveUserSettings();

        // Starting from the held values means each case overrides only what it learned. For
        // example, choosing a port changes only "Scanner Port", even though no scanner answered.
        std::map<std::string, std::string> expected = held;
        if (c.portLearned) expected["Scanner Port"] = "COM1";
        if (c.volumeSet) {
            ASSERT_EQ(client.Scanner.GetVolume(), 3);
            expected["Scanner Volume"] = c.volumeSet;
        }
        if (c.scannerLearned) {
            expected["Scanner Volume"] = "2";
            expected["Scanner ID"] = client::ScannerIdStoredForm(device.SerialHex());
            expected["Update scanner"] = "1";
            // As the file reads them back: without their trailing blanks.
            const auto trimmed = [](std::string text) { return text.erase(text.find_last_not_of(' ') + 1); };
            expected["Scanner Software Version"] = trimmed(client.Scanner.GetScannerSoftware());
            expected["Scanner Operating System"] = trimmed(client.Scanner.GetScannerOS());
            expected["Is Klicker"] = "0";
            // This guards against a check that passes without proving anything: the learned
            // software version must really differ from the one already held in the file.
            EXPECT_NE(client.Scanner.GetScannerSoftware(), held.at("Scanner Software Version"));
        }
        const platform::IniFile saved(ini);
        // The "?" default makes a key that is missing from the saved file fail the comparison
        // instead of matching an empty value.
        for (const auto& [key, value] : expected) EXPECT_EQ(saved.ReadString("SCANNER", key, "?"), value) << key;
    }
}

// Only lines marked '+' count, and the text must match case for case. COM4 names the reader but is
// marked '-', so COM7 is chosen ahead of COM9. An empty text matches nothing.
TEST(USBScannerPort, APresentPortNamingTheKlickerDecides) {
    const std::string list =
        "+ COM1 Communications Port\r\n- COM4 USB Code Reader\r\n+ COM7 USB Code Reader\r\n+ COM9 USB Code Reader\r\n";
    EXPECT_EQ(TScannerSearch::USBScannerPortIn(list, "USB Code Reader"), "COM7");
    EXPECT_EQ(TScannerSearch::USBScannerPortIn(list, "usb code reader"), "");
    EXPECT_EQ(TScannerSearch::USBScannerPortIn("- COM4 USB Code Reader\r\n", "USB Code Reader"), "");
    EXPECT_EQ(TScannerSearch::USBScannerPortIn(list, ""), "");
}

// COM5 describes itself as the Klicker and carries the answering line, while COM3 gets a device
// that never answers, so the order in which ports are opened shows which one is tried first.
TEST_F(ScannerSearch, ThePresentKlickerIsTriedFirstAndThePopUpTriesOnlyTheChosenPort) {
    OfferPorts({1, 3, 5}, {"Communications Port", "Other device", "USB Code Reader"});
    ports.Lines["COM5"] = &line;
    sessionrig::ScannerDevice nothing;
    sessionrig::Silence(nothing);
    scannersim::MemoryLine silent(nothing);
    ports.Lines["COM3"] = &silent;
    search.SearchScanner();
    ASSERT_FALSE(ports.Opened.empty());
    EXPECT_EQ(ports.Opened.front(), "COM5");
    EXPECT_EQ(client.Scanner.GetPort(), "COM5");

    // Without the Klicker's text in any line, the configured port comes first.
    ports.Opened.clear();
    // No offered description contains "Klicker", so no port is picked out and the configured COM1
    // is opened first.
    client.Settings.KlickerUSBIdent = "Klicker";
    client.Scanner.SetPort("COM1");
    search.SearchScanner();
    EXPECT_EQ(ports.Opened.front(), "COM1");

    // The pop-up's choice: no pre-selection, and no port but the chosen one, even when it fails.
    ports.Opened.clear();
    client.Settings.KlickerUSBIdent = "USB Code Reader";
    // The pop-up opens COM3 alone: the silent device there makes the search fail without going on
    // to COM5.
    search.PortMenuItemClick("COM3");
    EXPECT_EQ(ports.Opened, std::vector<std::string>{"COM3"});
    EXPECT_FALSE(client.FScannerFound);
    EXPECT_EQ(ui.PanelTexts[3], "Port: COM3");
}

// With a width of 496, the boundary lies at x 396, the same width that panel 0 gets back after a
// search.
TEST_F(ScannerSearch, ThePortPopUpOpensOnARightClickInThePortPanelWhenSendAndDiaryAreOff) {
    const int width = 496;
    struct Case {
        bool right;
        int x;
        // Send counts as on only when both its action and its button are enabled. The diary button
        // is always enabled, so the diary action alone decides for the diary.
        bool sendOn, diaryOn, sendButtonOn;
        bool wanted;
    } cases[] = {
        {true, 450, false, false, true, true},
        {true, 397, false, false, true, true},
        {true, 396, false, false, true, false},   // the panel's left edge belongs to panel 2
        {false, 450, false, false, true, false},  // left click
        {true, 450, true, false, true, false},
        {true, 450, false, true, true, false},
        {true, 450, true, false, false, true},    // the send button itself is off
    };
    for (const Case& c : cases) {
        ui.Enabled[Control::caSendBarcodes] = c.sendOn;
        ui.Enabled[Control::btnSendBarcodes] = c.sendButtonOn;
        ui.Enabled[Control::caOpenDiary] = c.diaryOn;
        ui.Enabled[Control::btnOpenDiary] = true;
        EXPECT_EQ(search.PortMenuWanted(c.right, c.x, width), c.wanted)
            << "right " << c.right << " x " << c.x << " send " << c.sendOn << " diary " << c.diaryOn;
    }

    OfferPorts({12, 2});
    // Ports are sorted by their number, not as text: 12 and 2 give COM2 before COM12.
    EXPECT_EQ(search.PortMenuItems(), (std::vector<std::string>{"COM2", "COM12"}));
    OfferPorts({});
    EXPECT_TRUE(search.PortMenuItems().empty());
}

TEST_F(ScannerSearch, AVolumeActionRunsOnlyWhenItIsNotCheckedItself) {
    search.SearchScanner();
    // Writes are counted from this point on, after the search's own traffic, so the check below
    // sees exactly the single write the change makes.
    const std::size_t writesBefore = sessionrig::ParameterWrites(device).size();

    search.caScanVolumeExecute(3);
    EXPECT_TRUE(search.VolumeActionChecked(3));
    EXPECT_TRUE(ui.Checked[Control::caScanVolumeLoud]);
    EXPECT_TRUE(ui.Checked[Control::miVolumeLoud]);
    EXPECT_FALSE(ui.Checked[Control::miVolumeSilent]);
    EXPECT_EQ(ui.LastStatus(), platform::Ansi("Die Lautstärke wurde erfolgreich geändert"));
    EXPECT_EQ(sessionrig::ParameterWrites(device).size(), writesBefore + 1);
    EXPECT_EQ(client.Scanner.GetVolume(), 3);

    // A search marks another level in the menu; the loud action is still checked and does nothing.
    device.Requests.clear();
    // Only the menu marks are changed here; the loud action stays checked, so running it sends no
    // request to the device.
    ui.Checked[Control::miVolumeLoud] = false;
    ui.Checked[Control::miVolumeSilent] = true;
    search.caScanVolumeExecute(3);
    EXPECT_TRUE(device.Requests.empty());

    // A level marked only in the menu runs the change.
    search.caScanVolumeExecute(1);
    EXPECT_TRUE(search.VolumeActionChecked(1));
    EXPECT_FALSE(search.VolumeActionChecked(3));
    EXPECT_FALSE(ui.Checked[Control::caScanVolumeLoud]);

    // A value the scanner refuses, and a scanner that does not answer, leave every checked state as it was.
    scannersim::Fault refused;
    refused.Kind = scannersim::FaultKind::Refused;
    refused.Times = -1;
    device.AddFault(refused);
    // When the device refuses, the status shows a timed failure, and the checks stay at level 1.
    search.caScanVolumeExecute(2);
    EXPECT_FALSE(search.VolumeActionChecked(2));
    EXPECT_TRUE(search.VolumeActionChecked(1));
    EXPECT_EQ(ui.LastStatus(), platform::Ansi("Die Lautstärke konnte nicht geädert werden"));
    EXPECT_TRUE(ui.Statuses.back().Timed);
    device.ClearFaults();
    sessionrig::Silence(device);
    // With a silent device the change fails in the same way. The volume stays at 1 from the last
    // change that worked, and no busy call is left unmatched.
    search.caScanVolumeExecute(2);
    EXPECT_FALSE(search.VolumeActionChecked(2));
    EXPECT_EQ(ui.LastStatus(), platform::Ansi("Die Lautstärke konnte nicht geädert werden"));
    EXPECT_EQ(client.Scanner.GetVolume(), 1);
    EXPECT_EQ(ui.BusyDepth, 0);
}

}  // namespace
