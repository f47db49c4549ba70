// The send-barcodes run on its roads: the simulated scanner on the in-memory line, the panel test server on
// loopback, the virtual clock; and the page actions beside it.

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "client/ClientRig.h"
#include "client/Settings.h"
#include "platform/FileSystem.h"
#include "platform/HttpSession.h"
#include "platform/Text.h"
#include "scanner/Envelope.h"
#include "server/DeviceId.h"

using client::BoxKind;
using client::Control;
using platform::Ansi;
using platform::EncodeDateTime;

namespace {

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return ::timegm(&tm);
}

const char* const SendFailedText =
    "Die Barcodes konnten nicht an den Dalvek Server geschickt werden.\r\nBitte versuchen Sie es sp\xE4ter noch "
    "einmal.";

class SendRun : public testsupport::ClientRig {
protected:
    void SetUp() override {
        ClientRig::SetUp();
        // The server's clock is six minutes ahead of the scanner's.
        panel.SetDate(Utc(2009, 3, 15, 12, 6, 0));
        client.Search.SetScannerFound(true);
        client.Internet.SetScannerID(device.SerialHex());
        client.Scanner.SetXMLFileSent(true);
        // A browser that starts and does nothing, so that no page reaches a real one.
        client.Internet.SetBrowser("/bin/true");
    }

    void Run() { client.SendRun.caSendBarcodesExecute(); }
    // The scanner neither clears its memory nor answers the next five times it is asked to.
    void ClearUnanswered() {
        scannersim::Fault unanswered;
        unanswered.Kind = scannersim::FaultKind::Silence;
        unanswered.Command = 0x02;
        unanswered.Times = 5;
        device.AddFault(unanswered);
    }

    const client::BoxRequest* Box(BoxKind kind) const {
        for (const auto& box : ui.Boxes)
            if (box.Kind == kind) return &box;
        return nullptr;
    }
    std::vector<std::string> StatisticsLines() const {
        return std::filesystem::exists(dir.file("qelStats.txt")) ? platform::SplitLines(dir.read("qelStats.txt"))
                                                                 : std::vector<std::string>{};
    }
    // The newest statistics line; without one, a failure of the test and an empty text.
    std::string LastStatisticsLine() const {
        const std::vector<std::string> lines = StatisticsLines();
        if (lines.empty()) {
            ADD_FAILURE() << "no statistics line";
            return std::string();
        }
        return lines.back();
    }
    std::string DeviceIdOf(const panelserver::RecordedRequest& post) const {
        const std::string value = post.Query.substr(post.Query.find("deviceid=") + 9);
        return value.substr(0, value.size() - 6);
    }
    std::string IdFromNinth() const { return client.GetStoredScannerID().substr(8); }
    // The start's load of the settings files, from a shipped file that names the panel test server; the search
    // at start found this scanner.
    void LoadSettingsAsTheStartDoes() {
        dir.write("Tervio-Client.dat", "[CONTACT DALVEK]\r\nURL of the Dalvek Server=" + panel.HostPort() +
                                           "\r\n[APPEARANCE]\r\nSearch Updates while sending barcodes=0\r\n");
        client.LoadSettings(true);
        client.Internet.SetScannerID(device.SerialHex());
    }
    // The unsent envelope of another scanner ("other-1") waits, this scanner holds three records, and the
    // server refuses posts for now. Returns the waiting envelope's bytes.
    std::string AnotherScannersEnvelopeWaitsAndTheServerRefuses() {
        WriteEnvelopeOf("00000000000000AA", {"other-1"});
        client.Scanner.SetXMLFileSent(false);
        ScannerHolds(3);
        panel.SetEnvelopeReply("{Bitte spaeter}");
        return dir.read("qelXMLFile.xml");
    }
    // A run against an accepting server, after one held back by the other scanner's envelope ("other-1"):
    // that envelope goes out first under its own id, then this scanner's three barcodes under this one's.
    void RunSendsTheWaitingEnvelopeThenThreeOwnBarcodes() {
        panel.ClearRequests();
        Run();
        const auto posts = Posts();
        ASSERT_EQ(posts.size(), 2u);
        EXPECT_EQ(DeviceIdOf(posts[0]), "00000000000000AA");
        EXPECT_EQ(Barcodes(posts[0].Body), std::vector<std::string>{"other-1"});
        EXPECT_EQ(DeviceIdOf(posts[1]), device.SerialHex());
        EXPECT_EQ(Barcodes(posts[1].Body).size(), 3u);
    }
};

TEST_F(SendRun, TheRecordsReachTheServerWithCorrectedStampsAndTheRunIsRecorded) {
    ScannerHolds(5);
    panel.SetEnvelopeReply("090315120700");
    client.Settings.ShowBarcodesSentNumber = true;
    // Before the scanner forgets its records, the disk knows that the envelope holding them is unsent.
    std::string flagAtClear;
    ports.Hooks.BeforeWrite = [&](const std::string& frame) {
        if (frame[0] == 0x02) flagAtClear = FlagOnDisk();
    };
    Run();
    EXPECT_EQ(flagAtClear, "0");
    EXPECT_EQ(FlagOnDisk(), "1");

    const std::vector<panelserver::RecordedRequest> posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    const std::string envelope = dir.read("qelXMLFile.xml");
    EXPECT_EQ(posts[0].Body, envelope);
    EXPECT_EQ(posts[0].DeviceIdValid, true);
    EXPECT_EQ(DeviceIdOf(posts[0]), device.SerialHex());
    EXPECT_EQ(EnvelopeBarcodes(),
              (std::vector<std::string>{"4001000001", "4001000002", "4001000003", "4001000004", "4001000005"}));
    EXPECT_NE(envelope.find("timestamp=\"10:06:00 AM 03/14/09\""), std::string::npos);
    EXPECT_TRUE(device.Records.empty());
    // The server's time, moved on by the reading so far (the virtual clock stands still between the steps).
    ASSERT_EQ(sessionrig::ClockSets(device).size(), 1u);
    EXPECT_GE(sessionrig::ClockSets(device)[0], EncodeDateTime(2009, 3, 15, 12, 6, 0));
    EXPECT_LT(sessionrig::ClockSets(device)[0], EncodeDateTime(2009, 3, 15, 12, 6, 10));
    EXPECT_TRUE(client.Scanner.GetXMLFileSent());

    EXPECT_EQ(ui.Statuses.front().Text, "Barcodes werden eingelesen...");
    EXPECT_TRUE(ui.SawStatus("Die Barcodes werden an die Dalvek geschickt"));
    EXPECT_EQ(ui.LastStatus(), "Es wurden 5 Barcodes gesendet");
    EXPECT_EQ(ui.PanelTexts[2], "5 barcodes");
    EXPECT_TRUE(ui.Boxes.empty());
    EXPECT_EQ(ui.BusyDepth, 0);
    EXPECT_EQ(StatisticsLines(), std::vector<std::string>{"[03/15/09 12:07:00]\t5 Barcodes, ScannerID: " +
                                                          IdFromNinth() + " Port: COM1>Erfolgreich"});
    EXPECT_TRUE(ui.Enabled[Control::miShowStats]);
    const std::string deinstall = dir.read("qelUninstall.txt");
    for (const char* name : {"qelXMLFile.xml", "qelResponse.txt", "qelUpdates.txt"})
        EXPECT_NE(deinstall.find(dir.file(name) + "\r\n"), std::string::npos) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.file("qelXMLFile.xml.uncleared")));
}

TEST_F(SendRun, ARejectedEnvelopeIsShownKeptExtendedAndPostedAgain) {
    ScannerHolds(3);
    panel.SetEnvelopeReply("<html>{Der Server nimmt gerade nichts an}</html>");
    Run();
    EXPECT_FALSE(client.Scanner.GetXMLFileSent());
    EXPECT_EQ(FlagOnDisk(), "0");
    ASSERT_EQ(ui.Boxes.size(), 2u);
    EXPECT_EQ(ui.Boxes[0].Kind, BoxKind::Information);
    EXPECT_EQ(ui.Boxes[0].Text, "Der Server nimmt gerade nichts an");
    EXPECT_FALSE(ui.Boxes[0].OwnButtons);
    EXPECT_EQ(ui.Boxes[1].Kind, BoxKind::Error);
    EXPECT_EQ(ui.Boxes[1].Title, "Tervio-Client");
    EXPECT_EQ(ui.Boxes[1].Text, SendFailedText);
    EXPECT_EQ(ui.LastStatus(), "Der Dalvek Server konnte nicht erreicht werden");
    EXPECT_EQ(EnvelopeBarcodes().size(), 3u);
    EXPECT_TRUE(device.Records.empty());
    ASSERT_EQ(StatisticsLines().size(), 1u);
    EXPECT_TRUE(
        StatisticsLines()[0].ends_with("]\t0 Barcodes, ScannerID: " + IdFromNinth() + " Port: COM1>Internet fehler"));

    // The next reading extends the same envelope, and the whole of it goes out again.
    ScannerHolds(2, 4);
    panel.SetEnvelopeReply(std::nullopt);
    ui.Boxes.clear();
    Run();
    EXPECT_TRUE(client.Scanner.GetXMLFileSent());
    EXPECT_EQ(FlagOnDisk(), "1");
    const auto posts = Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(Barcodes(posts[1].Body).size(), 5u);
    EXPECT_EQ(ui.LastStatus(), "Es wurden 5 Barcodes gesendet");
    EXPECT_TRUE(ui.Boxes.empty());

    // Accepted: the reading after it starts a new envelope.
    ScannerHolds(1, 6);
    Run();
    EXPECT_EQ(EnvelopeBarcodes(), std::vector<std::string>{"4001000006"});
}

TEST_F(SendRun, AnUnreachableServerLeavesTheRecordsInTheEnvelope) {
    ScannerHolds(2);
    panel.Stop();
    Run();
    EXPECT_TRUE(Logged("Send Barcodes failed"));
    EXPECT_TRUE(LoggedTitleStartingWith("failed to read server time, "));
    EXPECT_FALSE(client.Scanner.GetXMLFileSent());
    EXPECT_EQ(FlagOnDisk(), "0");
    EXPECT_EQ(EnvelopeBarcodes().size(), 2u);
    EXPECT_TRUE(device.Records.empty());
    ASSERT_NE(Box(BoxKind::Error), nullptr);
    EXPECT_EQ(Box(BoxKind::Error)->Text, SendFailedText);
    ASSERT_EQ(StatisticsLines().size(), 1u);
    EXPECT_TRUE(StatisticsLines()[0].ends_with(">Internet fehler"));
}

TEST_F(SendRun, AMaintenanceNoticeStopsTheRunBeforeTheScanner) {
    ScannerHolds(2);
    panel.SetMaintenanceBody("[Maintaince Window]Wartung bis 14 Uhr");
    client.Settings.OpenDiaryAfterSending = true;
    Run();
    EXPECT_TRUE(device.Requests.empty());
    EXPECT_TRUE(Posts().empty());
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Kind, BoxKind::Warning);
    EXPECT_EQ(ui.Boxes[0].Text, "Wartung bis 14 Uhr");
    // A run that took no time records the zero date, with no result word.
    EXPECT_EQ(StatisticsLines(),
              std::vector<std::string>{"[12/30/99]\t0 Barcodes, ScannerID: " + IdFromNinth() + " Port: COM1>"});
    // The diary step asks for the notice again, finds it, and opens nothing.
    int noticeFetches = 0;
    for (const auto& r : panel.Requests()) noticeFetches += r.Path == panel.MaintenancePage;
    EXPECT_EQ(noticeFetches, 2);
    EXPECT_EQ(ui.BusyDepth, 0);

    // With an unsent envelope waiting, the run is an Internet error.
    WriteEnvelopeOf(device.SerialHex(), {"mine-1"});
    client.Scanner.SetXMLFileSent(false);
    Run();
    EXPECT_TRUE(LastStatisticsLine().ends_with(">Internet fehler"));
    EXPECT_EQ(ui.LastStatus(), "Der Dalvek Server konnte nicht erreicht werden");
}

TEST_F(SendRun, WithoutAConnectionOrASessionTheScannerIsNotRead) {
    using platform::http::NetworkInterface;
    struct Case {
        const char* what;
        bool online, box;
        const char* server;  // "" keeps the panel server's address
    } cases[] = {
        {"offline, as a status text", false, false, ""},
        {"offline, in a box", false, true, ""},
        {"no session", true, false, "127.0.0.1:"},  // a Server value with an empty port cannot be opened
    };
    ScannerHolds(2);
    const std::string server = client.Internet.Server();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.Statuses.clear();
        ui.Boxes.clear();
        client.lfLogFile.Clear();
        const NetworkInterface lan{"eth0", true, true, false, true};
        platform::http::SetNetworkInterfaceLister([&] {
            return c.online ? std::vector<NetworkInterface>{lan} : std::vector<NetworkInterface>{};
        });
        // Without an interface, only a server address that names no host is no connection at all.
        client.Internet.SetServer(c.online ? c.server : "");
        client.Settings.ConnectionMessageActive = c.box;
        Run();
        platform::http::SetNetworkInterfaceLister({});
        client.Internet.SetServer(server);

        const std::string noConnection = "Es konnte keine Internetverbindung hergestellt werden.";
        EXPECT_EQ(Logged("open session failed"), c.online);
        if (c.box) {
            ASSERT_EQ(ui.Boxes.size(), 1u);
            EXPECT_EQ(ui.Boxes[0].Kind, BoxKind::Error);
            EXPECT_EQ(ui.Boxes[0].Text, noConnection);
        } else {
            EXPECT_TRUE(ui.Boxes.empty());
            EXPECT_EQ(ui.SawStatus(noConnection), !c.online);
        }
        EXPECT_TRUE(device.Requests.empty());
        EXPECT_TRUE(Posts().empty());
        EXPECT_EQ(device.Records.size(), 2u);
        // No time taken, no result word: the zero date alone.
        EXPECT_EQ(LastStatisticsLine(), "[12/30/99]\t0 Barcodes, ScannerID: " + IdFromNinth() + " Port: COM1>");
        EXPECT_EQ(ui.BusyDepth, 0);
    }
}

TEST_F(SendRun, AnEmptyReplyIsABadReplyAndTheEnvelopeStaysUnsent) {
    ScannerHolds(1);
    panel.SetEnvelopeReply("");
    Run();
    bool logged = false;
    for (const auto& r : client.lfLogFile.Records())
        logged = logged || (r.Title == "server response was bad" &&
                            r.Description == "could not make a datetime or find a message");
    EXPECT_TRUE(logged);
    EXPECT_FALSE(client.Scanner.GetXMLFileSent());
    EXPECT_EQ(FlagOnDisk(), "0");
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Kind, BoxKind::Error);
    EXPECT_EQ(ui.Boxes[0].Text, SendFailedText);
    EXPECT_EQ(EnvelopeBarcodes().size(), 1u);
    EXPECT_TRUE(LastStatisticsLine().ends_with("]\t0 Barcodes, ScannerID: " + IdFromNinth() +
                                                   " Port: COM1>Internet fehler"));
}

TEST_F(SendRun, WithoutTheServersDateTheScannersClockIsTheReference) {
    ScannerHolds(1);
    panel.SetDateHeader(false);
    const std::int64_t sleptBefore = clock.SleptMilliseconds();
    Run();
    EXPECT_TRUE(LoggedTitleStartingWith("failed to read server time, "));
    // Its own clock is the reference: nothing to correct, nothing to set.
    EXPECT_TRUE(sessionrig::ClockSets(device).empty());
    EXPECT_NE(dir.read("qelXMLFile.xml").find("timestamp=\"10:00:00 AM 03/14/09\""), std::string::npos);
    EXPECT_GE(clock.SleptMilliseconds() - sleptBefore, 1000);
    EXPECT_TRUE(client.Scanner.GetXMLFileSent());
    EXPECT_EQ(ui.LastStatus(), "Es wurden 1 Barcodes gesendet");
}

TEST_F(SendRun, AnotherScannersPendingEnvelopeGoesOutUnderItsOwnIdOnce) {
    WriteEnvelopeOf("00000000000000AA", {"other-1", "other-2"});
    client.Scanner.SetXMLFileSent(false);
    panel.SetEnvelopeReply("090315120700");
    Run();
    const auto posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(DeviceIdOf(posts[0]), "00000000000000AA");
    EXPECT_EQ(Barcodes(posts[0].Body), (std::vector<std::string>{"other-1", "other-2"}));
    EXPECT_EQ(FlagOnDisk(), "1");
    // The empty reading that follows posts nothing; the run reports the other scanner's two barcodes.
    EXPECT_EQ(client.Internet.ScannerID(), device.SerialHex());
    EXPECT_EQ(ui.LastStatus(), "Es wurden 2 Barcodes gesendet");
    ASSERT_EQ(StatisticsLines().size(), 1u);
    EXPECT_TRUE(
        StatisticsLines()[0].ends_with("]\t2 Barcodes, ScannerID: " + IdFromNinth() + " Port: COM1>Erfolgreich"));
}

TEST_F(SendRun, AFailedResendOfAnotherScannersEnvelopeLeavesThisScannerUnread) {
    const std::string pending = AnotherScannersEnvelopeWaitsAndTheServerRefuses();
    Run();
    // The other household's envelope is neither extended nor given this scanner's id.
    EXPECT_EQ(dir.read("qelXMLFile.xml"), pending);
    EXPECT_EQ(FlagOnDisk(), "0");
    EXPECT_EQ(device.Records.size(), 3u);
    EXPECT_EQ(sessionrig::Count(device, 0x07), 0);
    EXPECT_EQ(client.Internet.ScannerID(), device.SerialHex());
    ASSERT_NE(Box(BoxKind::Error), nullptr);
    EXPECT_EQ(Box(BoxKind::Error)->Text, SendFailedText);
    EXPECT_EQ(ui.LastStatus(), "Der Dalvek Server konnte nicht erreicht werden");
    EXPECT_TRUE(LastStatisticsLine().ends_with("]\t0 Barcodes, ScannerID: " + IdFromNinth() +
                                                   " Port: COM1>Internet fehler"));

    // The next run sends it first, then reads this scanner into an envelope of its own.
    panel.SetEnvelopeReply(std::nullopt);
    RunSendsTheWaitingEnvelopeThenThreeOwnBarcodes();
    EXPECT_TRUE(client.Scanner.GetXMLFileSent());
    EXPECT_EQ(FlagOnDisk(), "1");
    EXPECT_EQ(ui.LastStatus(), "Es wurden 3 Barcodes gesendet");
}

// A scanner put on the port since the last search is found out by its reading: the envelope that waits for
// the first scanner is not extended under the new one's id but sent under its own first.
TEST_F(SendRun, AScannerSwappedSinceTheSearchDoesNotExtendTheFirstOnesEnvelope) {
    client.Internet.SetScannerID("00000000000000AA");
    const std::string pending = AnotherScannersEnvelopeWaitsAndTheServerRefuses();
    Run();
    EXPECT_EQ(dir.read("qelXMLFile.xml"), pending);
    EXPECT_EQ(device.Records.size(), 3u);
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(DeviceIdOf(Posts()[0]), "00000000000000AA");
    EXPECT_EQ(client.Internet.ScannerID(), device.SerialHex());
    EXPECT_EQ(FlagOnDisk(), "0");

    panel.SetEnvelopeReply(std::nullopt);
    RunSendsTheWaitingEnvelopeThenThreeOwnBarcodes();
    EXPECT_TRUE(device.Records.empty());
    EXPECT_EQ(FlagOnDisk(), "1");
}

TEST_F(SendRun, AnEmptyReadingPostsOnlyAnEnvelopeThatWaits) {
    Run();
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(ui.LastStatus(), "Es sind keine Barcodes auf dem Scanner gespeichert");
    EXPECT_TRUE(StatisticsLines().empty());
    EXPECT_FALSE(ui.Enabled[Control::miShowStats]);

    // This scanner's own unsent envelope goes out again.
    WriteEnvelopeOf(device.SerialHex(), {"mine-1", "mine-2"});
    client.Scanner.SetXMLFileSent(false);
    Run();
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(DeviceIdOf(Posts()[0]), device.SerialHex());
    EXPECT_TRUE(client.Scanner.GetXMLFileSent());
    EXPECT_EQ(ui.LastStatus(), "Es wurden 2 Barcodes gesendet");
    EXPECT_EQ(StatisticsLines().size(), 1u);
    // "Show Barcodes sent Number" is off: the count panel stays as it was.
    EXPECT_EQ(ui.PanelTexts.count(2), 0u);
}

TEST_F(SendRun, AReadingThatFailsIsAScannerError) {
    ScannerHolds(2);
    sessionrig::Silence(device, 0x07);
    Run();
    EXPECT_TRUE(client.FScannerFound);
    EXPECT_EQ(device.Records.size(), 2u);
    EXPECT_EQ(device.Clears, 0);
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(ui.LastStatus(), "Es konnten keine Barcodes vom Scanner gelesen werden");
    EXPECT_TRUE(LastStatisticsLine().ends_with(">Scanner fehler"));

    // A scanner that does not answer at all is looked for: the actions follow, the warning comes twice.
    device.ClearFaults();
    sessionrig::Silence(device);
    client.Settings.NoScannerDialog = true;
    ui.Boxes.clear();
    Run();
    EXPECT_FALSE(client.FScannerFound);
    EXPECT_FALSE(ui.Enabled[Control::caSendBarcodes]);
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Kind, BoxKind::Warning);
    EXPECT_EQ(ui.Boxes[0].Text, Ansi("Bitte überprüfen Sie, ob der Scanner am PC angeschlossen ist."));
    EXPECT_TRUE(LastStatisticsLine().ends_with(">"));

    // Not found at the next run either: searched, then the scanner-check text twice.
    ui.Boxes.clear();
    Run();
    EXPECT_EQ(ui.Boxes.size(), 2u);
}

TEST_F(SendRun, AScannerNotFoundBeforeTheRunIsSearchedFirst) {
    client.Search.SetScannerFound(false);
    ScannerHolds(1);
    // When the reading's interrogation goes out, after the search's.
    std::vector<std::int64_t> interrogations;
    ports.Hooks.BeforeWrite = [&](const std::string& frame) {
        if (frame[0] == 0x01) interrogations.push_back(clock.MonotonicMs());
    };
    Run();
    EXPECT_TRUE(client.FScannerFound);
    // The scanner's clock is set to the server's time moved on by all that passed since it was taken, the
    // search included.
    ASSERT_EQ(interrogations.size(), 2u);
    ASSERT_EQ(sessionrig::ClockSets(device).size(), 1u);
    const std::int64_t setLater =
        platform::MilliSecondsBetween(sessionrig::ClockSets(device)[0], EncodeDateTime(2009, 3, 15, 12, 6, 0));
    EXPECT_GE(setLater, interrogations[1] / 1000 * 1000);
    EXPECT_TRUE(ui.SawStatus("Der Scanner wurde gefunden"));
    EXPECT_EQ(Posts().size(), 1u);
    EXPECT_EQ(ui.LastStatus(), "Es wurden 1 Barcodes gesendet");
}

TEST_F(SendRun, AnUnreadablePendingEnvelopeIsSetAsideAndTheRunGoesOn) {
    dir.write("qelXMLFile.xml", "<dalvek_envelope><body><codes deviceid=\"X\"><item barcode=\"lost?\"/>");
    client.Scanner.SetXMLFileSent(false);
    ScannerHolds(2);
    Run();
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().find("set-aside") != std::string::npos)
            kept.push_back(entry.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(dir.read(std::filesystem::path(kept[0]).filename().string()),
              "<dalvek_envelope><body><codes deviceid=\"X\"><item barcode=\"lost?\"/>");
    EXPECT_NE(dir.read("qelUninstall.txt").find(kept[0]), std::string::npos);
    EXPECT_TRUE(Logged("Location: WriteXMLFile"));
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(Barcodes(Posts()[0].Body).size(), 2u);
    EXPECT_TRUE(client.Scanner.GetXMLFileSent());
    EXPECT_EQ(FlagOnDisk(), "1");
    EXPECT_EQ(ui.LastStatus(), "Es wurden 2 Barcodes gesendet");
}

TEST_F(SendRun, ASentFlagThatCannotBeSavedLeavesTheRecordsOnTheScanner) {
    ScannerHolds(2);
    platform::fs::SetFaultInjector([this](platform::fs::FileOp op, const std::string& path) {
        return op == platform::fs::FileOp::Write && path == dir.file("Tervio-Client.ini");
    });
    EXPECT_THROW(Run(), std::runtime_error);
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(device.Records.size(), 2u);
    EXPECT_EQ(device.Clears, 0);
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(ui.BusyDepth, 0);

    // The disk still says "sent": the next run reads the records again, and the scanner forgets them only
    // with an unsent flag on the disk, so that a kill right after the clear loses nothing.
    std::string flagAtClear;
    ports.Hooks.BeforeWrite = [&](const std::string& frame) {
        if (frame[0] == 0x02) flagAtClear = FlagOnDisk();
    };
    Run();
    EXPECT_EQ(flagAtClear, "0");
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(Barcodes(Posts()[0].Body), (std::vector<std::string>{"4001000001", "4001000002"}));
    EXPECT_TRUE(device.Records.empty());
}

// The scanner on the port is no longer the one of the last search. The one that the reading interrogated
// becomes the one whose id goes with the posts, the statistics and the pages, as after a search: once its
// records are uploaded, also when the session breaks off later, and also when its upload fails; but never while
// an envelope of the scanner before it waits, which goes out under that one's id.
TEST_F(SendRun, AScannerSwappedSinceTheSearchTakesOverUnlessTheFirstOnesEnvelopeWaits) {
    const std::string first = "00000000000000AA";
    struct Case {
        const char* what;
        bool firstOnesEnvelopeWaits;
        bool portGoneAfterTheEnvelope;
        bool uploadFails;
        const char* postedUnder;  // "" for none
        const char* resultWord;
    } cases[] = {
        {"read and sent", false, false, false, "new", "Erfolgreich"},
        {"the port gone once the envelope was written", false, true, false, "new", "Scanner fehler"},
        {"the upload failed", false, false, true, "", "Scanner fehler"},
        {"the upload failed while the first one's envelope waits", true, false, true, "first", "Scanner fehler"},
    };
    const auto envelopeWritten = client.Scanner.ReadingHooks.EnvelopeWritten;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir.file("qelXMLFile.xml"));
        std::filesystem::remove(dir.file("qelStats.txt"));
        panel.ClearRequests();
        device.ClearFaults();
        device.Records.clear();
        line.FailClears = 0;
        client.Search.SetScannerFound(true);
        client.Internet.SetScannerID(first);
        client.FUpdateScanner = false;
        ASSERT_TRUE(client.SetXMLFileSent(!c.firstOnesEnvelopeWaits));
        if (c.firstOnesEnvelopeWaits) WriteEnvelopeOf(first, {"other-1"});
        ScannerHolds(2);
        if (c.uploadFails) sessionrig::Silence(device, 0x07);
        // Unplugged right after the envelope reached the disk: the session ends with the port's error.
        client.Scanner.ReadingHooks.EnvelopeWritten = [&] {
            envelopeWritten();
            if (c.portGoneAfterTheEnvelope) line.FailClears = 1000;
        };
        Run();
        client.Scanner.ReadingHooks.EnvelopeWritten = envelopeWritten;

        const std::string posted = c.postedUnder == std::string("new") ? device.SerialHex() : first;
        if (*c.postedUnder) {
            ASSERT_EQ(Posts().size(), 1u);
            EXPECT_EQ(DeviceIdOf(Posts()[0]), posted);
            platform::XmlDocument doc;
            ASSERT_TRUE(doc.LoadFromBytes(Posts()[0].Body));
            EXPECT_EQ(doc.Value(platform::XmlDocument::Child(platform::XmlDocument::Child(doc.Root(), "body"), "codes")
                                    .attribute("deviceid")),
                      posted);
        } else {
            EXPECT_TRUE(Posts().empty());
        }
        const std::string owner = c.firstOnesEnvelopeWaits ? first : device.SerialHex();
        EXPECT_EQ(client.Internet.ScannerID(), owner);
        EXPECT_EQ(client.FUpdateScanner, !c.firstOnesEnvelopeWaits);
        EXPECT_TRUE(LastStatisticsLine().ends_with(
            " Barcodes, ScannerID: " + client::ScannerIdStoredForm(owner).substr(8) + " Port: COM1>" + c.resultWord));
    }
}

// Failures of the reading that are no scanner's fault, and a state that guards nothing.
TEST_F(SendRun, APortGoneSinceTheSearchIsAFailedSessionAndTheWaitingEnvelopeStillGoesOut) {
    WriteEnvelopeOf(device.SerialHex(), {"mine-1"});
    client.Scanner.SetXMLFileSent(false);
    // The scanner's last step, a search, went well; the reading's never began.
    client.Search.SearchScanner();
    ASSERT_TRUE(client::ScannerStepSucceeded(client.Scanner));
    ports.Lines.erase("COM1");  // unplugged
    client.InstallExceptionLogger();
    Run();
    EXPECT_TRUE(Logged("platform::EComPort in TSendRun"));
    EXPECT_FALSE(client.FScannerFound);  // the next run searches
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(Barcodes(Posts()[0].Body), std::vector<std::string>{"mine-1"});
    EXPECT_TRUE(client.Scanner.GetXMLFileSent());
    EXPECT_EQ(ui.LastStatus(), Ansi("Bitte überprüfen Sie, ob der Scanner am PC angeschlossen ist."));
    EXPECT_TRUE(LastStatisticsLine().ends_with("\t1 Barcodes, ScannerID: " + IdFromNinth() +
                                               " Port: COM1>Scanner fehler"));
}

// An envelope that could not be read is kept as it is, neither set aside nor posted by the run that could not
// read it; the first run that can posts it.
TEST_F(SendRun, AnEnvelopeThatCouldNotBeReadOnceIsKeptAndSent) {
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "this scanner's" : "another scanner's");
        const std::string owner = ours ? device.SerialHex() : "00000000000000AA";
        std::filesystem::remove(dir.file("qelXMLFile.xml"));
        WriteEnvelopeOf(owner, {"mine-1", "mine-2"});
        client.Scanner.SetXMLFileSent(false);
        panel.ClearRequests();
        client.lfLogFile.Clear();
        int reads = 0;
        platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
            return op == platform::fs::FileOp::Read && path == dir.file("qelXMLFile.xml") && ++reads == 1;
        });
        Run();
        platform::fs::SetFaultInjector({});
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find("set-aside"), std::string::npos) << entry.path();
        EXPECT_TRUE(Logged("XML file not read"));
        // This scanner's reading extends it and then posts it, read whole by then.
        if (!ours) {
            EXPECT_TRUE(Posts().empty());
            Run();
        }
        ASSERT_EQ(Posts().size(), 1u);
        EXPECT_EQ(DeviceIdOf(Posts()[0]), owner);
        EXPECT_EQ(Barcodes(Posts()[0].Body), (std::vector<std::string>{"mine-1", "mine-2"}));
        EXPECT_EQ(ui.LastStatus(), "Es wurden 2 Barcodes gesendet");
    }
}

TEST_F(SendRun, RecordsReadSavedAndPostedAreASuccessWhenOnlyThePowerDownGoesUnanswered) {
    ScannerHolds(2);
    sessionrig::Silence(device, 0x05);
    Run();
    EXPECT_EQ(Posts().size(), 1u);
    EXPECT_TRUE(device.Records.empty());
    EXPECT_EQ(ui.LastStatus(), "Es wurden 2 Barcodes gesendet");
    EXPECT_TRUE(LastStatisticsLine().ends_with(">Erfolgreich"));
    EXPECT_TRUE(client.FScannerFound);
}

TEST_F(SendRun, AnUnsentFlagWithoutAnEnvelopeCountsAsSent) {
    client.SetXMLFileSent(false);
    Run();
    EXPECT_TRUE(ui.Boxes.empty());
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(FlagOnDisk(), "1");
    EXPECT_EQ(ui.LastStatus(), "Es sind keine Barcodes auf dem Scanner gespeichert");
    EXPECT_TRUE(StatisticsLines().empty());
}

TEST_F(SendRun, AProgramFolderThatCannotBeWrittenIsToldOnceAndTheScannerKeepsItsRecords) {
    ScannerHolds(2);
    // Its files can still be looked at and read.
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        const bool changes = op != platform::fs::FileOp::Read && op != platform::fs::FileOp::Examine;
        return changes && path.rfind(dir.folder(), 0) == 0;
    });
    Run();
    platform::fs::SetFaultInjector({});
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Kind, BoxKind::Error);
    EXPECT_NE(ui.Boxes[0].Text.find(dir.folder()), std::string::npos);
    EXPECT_TRUE(Logged("Program folder not writable"));
    EXPECT_EQ(sessionrig::Count(device, 0x07), 0);
    EXPECT_EQ(device.Records.size(), 2u);
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(ui.BusyDepth, 0);
}

TEST_F(SendRun, TheResultIsThatOfTheRunsOwnReading) {
    ScannerHolds(2);
    sessionrig::Silence(device);
    client.Settings.SearchUpdatesWhileSending = true;
    // An update with scanner software ends with a new search, which finds the scanner this time.
    int checks = 0;
    client.SendRun.CheckForUpdates = [&] {
        ++checks;
        device.ClearFaults();
        client.Search.SearchScanner();
    };
    Run();
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(client.FScannerFound);
    EXPECT_EQ(device.Records.size(), 2u);
    EXPECT_EQ(ui.LastStatus(), Ansi("Bitte überprüfen Sie, ob der Scanner am PC angeschlossen ist."));
    EXPECT_FALSE(ui.SawStatus("Es sind keine Barcodes auf dem Scanner gespeichert"));
    EXPECT_TRUE(LastStatisticsLine().ends_with(">"));
}

TEST_F(SendRun, RecordsTheScannerStillHoldsAfterAnUnconfirmedClearGoOutOnce) {
    ScannerHolds(3);
    ClearUnanswered();
    Run();
    EXPECT_EQ(device.Records.size(), 3u);
    EXPECT_EQ(client.SendRun.Journal.SavedCount(device.SerialHex()), 3);
    ScannerHolds(1, 4);
    Run();
    std::vector<std::string> received;
    for (const auto& post : Posts())
        for (const std::string& b : Barcodes(post.Body)) received.push_back(b);
    EXPECT_EQ(received, (std::vector<std::string>{"4001000001", "4001000002", "4001000003", "4001000004"}));
    EXPECT_TRUE(device.Records.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("qelXMLFile.xml.uncleared")));

    // A clear the scanner did but could not confirm: what it holds later is new and is read whole.
    ScannerHolds(2, 5);
    scannersim::Fault garbled;
    garbled.Kind = scannersim::FaultKind::BadCRC;
    garbled.Command = 0x02;
    garbled.Times = 5;
    device.AddFault(garbled);
    Run();
    EXPECT_TRUE(device.Records.empty());
    EXPECT_EQ(client.SendRun.Journal.SavedCount(device.SerialHex()), 2);
    ScannerHolds(2, 7);
    Run();
    ASSERT_FALSE(Posts().empty());
    EXPECT_EQ(Barcodes(Posts().back().Body), (std::vector<std::string>{"4001000007", "4001000008"}));
    EXPECT_EQ(client.SendRun.Journal.SavedCount(device.SerialHex()), 0);
}

// For one run the program folder cannot be looked into (for a user, a folder without search permission;
// here a link that leads to itself): the envelope that waits is no missing one. The run ends with the
// envelope, its flag and the scanner's records as they are, and the next run sends them all.
TEST_F(SendRun, AnEnvelopeThatCannotBeLookedAtIsNoMissingOne) {
    const std::filesystem::path link = portDir.path() / "program";
    std::filesystem::create_symlink(dir.path(), link);
    const std::string folder = link.string() + "/";
    client.Internet.SetXMLFileName(folder + "qelXMLFile.xml");
    client.Internet.SetResponseFileName(folder + "qelResponse.txt");
    client.Settings.UserSettingsFile = folder + "Tervio-Client.ini";
    WriteEnvelopeOf(device.SerialHex(), {"mine-1"});
    ASSERT_TRUE(client.SetXMLFileSent(false));
    ScannerHolds(2);

    std::filesystem::remove(link);
    std::filesystem::create_symlink(link, link);
    EXPECT_THROW(Run(), EEnvelopeFile);
    EXPECT_FALSE(client.Scanner.GetXMLFileSent());
    EXPECT_TRUE(device.Requests.empty());
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(ui.BusyDepth, 0);

    std::filesystem::remove(link);
    std::filesystem::create_symlink(dir.path(), link);
    Run();
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(Barcodes(Posts()[0].Body), (std::vector<std::string>{"mine-1", "4001000001", "4001000002"}));
    EXPECT_TRUE(device.Records.empty());
    EXPECT_EQ(FlagOnDisk(), "1");
}

// The user settings file cannot be written for two runs in a row while an envelope waits that the server
// refuses; then it can, and the server takes the envelope. Every post holds each record once, also when the
// file was not known to say "unsent" before (a save of it had failed): the reading does not put records into
// the envelope before that is on the disk, or a second reading would put them in again.
TEST_F(SendRun, RecordsGoOutOnceAfterTheUserFileCouldNotBeWrittenForTwoRuns) {
    client.InstallExceptionLogger();
    for (const bool flagKnown : {true, false}) {
        SCOPED_TRACE(flagKnown ? "the flag on the disk known" : "the flag on the disk not known");
        std::filesystem::remove(dir.file("qelXMLFile.xml"));
        panel.ClearRequests();
        WriteEnvelopeOf(device.SerialHex(), {"mine-1"});
        ASSERT_TRUE(client.SetXMLFileSent(false));
        ScannerHolds(2);
        panel.SetEnvelopeReply("{Bitte spaeter}");
        platform::fs::SetFaultInjector([this](platform::fs::FileOp op, const std::string& path) {
            return op == platform::fs::FileOp::Write && path == dir.file("Tervio-Client.ini");
        });
        if (!flagKnown) {
            EXPECT_ANY_THROW(client.SaveUserSettings());
        }
        // As the window runs the action: an error ends the run and is logged.
        for (int run = 0; run < 2; ++run) client.RunHandler("TfHauptfenster", [this] { Run(); });
        platform::fs::SetFaultInjector({});
        panel.SetEnvelopeReply(std::nullopt);
        Run();
        ASSERT_FALSE(Posts().empty());
        for (const auto& post : Posts())
            EXPECT_EQ(Barcodes(post.Body), (std::vector<std::string>{"mine-1", "4001000001", "4001000002"}));
        EXPECT_TRUE(device.Records.empty());
        EXPECT_EQ(FlagOnDisk(), "1");
    }
}

// The file says nothing certain of the flag after a save of it that failed, and after an accepted post whose
// "sent" could not be written; and a start found none beside the envelope in a user file that is not there (an
// update named another one, and the client ended before it wrote there). The next run first writes what is
// known (an envelope waits; the envelope went out), so that a kill from then on finds it on the disk and does
// not post the accepted envelope again, nor write a new envelope over the waiting one; the reading then goes on
// as with a flag that was read.
TEST_F(SendRun, AFlagNotKnownToBeOnTheDiskIsWrittenBeforeTheReading) {
    enum class Unknown { SaveFailed, AcceptedNotSaved, NoUserFileAtStart };
    const struct Case {
        const char* what;
        Unknown how;
        std::string flagOnDisk;  // before the run
        std::string flagBeforeTheReading;
        std::vector<std::string> posted;  // by the run after
    } cases[] = {
        {"a save that failed while an envelope waits", Unknown::SaveFailed, "0", "0",
         {"mine-1", "4001000001", "4001000002"}},
        {"an accepted post whose flag could not be saved", Unknown::AcceptedNotSaved, "0", "1",
         {"4001000001", "4001000002"}},
        {"a start without a user file beside the waiting envelope", Unknown::NoUserFileAtStart, "", "0",
         {"mine-1", "4001000001", "4001000002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel.ClearRequests();
        std::filesystem::remove(dir.file("qelXMLFile.xml"));
        WriteEnvelopeOf(device.SerialHex(), {"mine-1"});
        ASSERT_TRUE(client.SetXMLFileSent(false));
        platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
            return op == platform::fs::FileOp::Write && path == dir.file("Tervio-Client.ini");
        });
        if (c.how == Unknown::AcceptedNotSaved) {
            Run();
            ASSERT_EQ(Posts().size(), 1u);
            ASSERT_TRUE(client.Scanner.GetXMLFileSent());
        } else if (c.how == Unknown::SaveFailed) {
            EXPECT_ANY_THROW(client.SaveUserSettings());
        }
        platform::fs::SetFaultInjector({});
        if (c.how == Unknown::NoUserFileAtStart) {
            std::filesystem::remove(dir.file("Tervio-Client.ini"));
            LoadSettingsAsTheStartDoes();
            ASSERT_FALSE(client.Scanner.GetXMLFileSent());
            ASSERT_FALSE(client.XMLFileSentOnDisk());
        }
        ASSERT_EQ(FlagOnDisk(), c.flagOnDisk);
        ScannerHolds(2);
        panel.ClearRequests();
        std::optional<std::string> flagAtFirstFrame;
        ports.Hooks.BeforeWrite = [&](const std::string&) {
            if (!flagAtFirstFrame) flagAtFirstFrame = FlagOnDisk();
        };
        Run();
        ports.Hooks.BeforeWrite = {};
        EXPECT_EQ(flagAtFirstFrame, c.flagBeforeTheReading);
        ASSERT_EQ(Posts().size(), 1u);
        EXPECT_EQ(Barcodes(Posts()[0].Body), c.posted);
        EXPECT_TRUE(device.Records.empty());
        EXPECT_EQ(FlagOnDisk(), "1");
    }
}

// The reading holds the scanner's records back while the disk is not known to hold the unsent flag only where
// they would go into the waiting envelope. Records that the envelope holds already (the scanner could not
// confirm its clear) are dropped, not written again: the scanner may forget them, and the envelope goes out.
TEST_F(SendRun, RecordsTheWaitingEnvelopeHoldsLeaveTheScannerWhileTheFlagIsNotKnownToBeOnTheDisk) {
    ScannerHolds(2);
    ClearUnanswered();
    panel.SetEnvelopeReply("{Bitte spaeter}");
    Run();
    ASSERT_EQ(device.Records.size(), 2u);
    ASSERT_EQ(client.SendRun.Journal.SavedCount(device.SerialHex()), 2);

    // The user settings file cannot be written: a save fails, and so does every write of the next run.
    platform::fs::SetFaultInjector([this](platform::fs::FileOp op, const std::string& path) {
        return op == platform::fs::FileOp::Write && path == dir.file("Tervio-Client.ini");
    });
    EXPECT_ANY_THROW(client.SaveUserSettings());
    ASSERT_FALSE(client.XMLFileSentOnDisk());
    panel.SetEnvelopeReply(std::nullopt);
    panel.ClearRequests();
    const int clears = device.Clears;
    EXPECT_NO_THROW(Run());
    platform::fs::SetFaultInjector({});
    EXPECT_TRUE(device.Records.empty());
    EXPECT_EQ(device.Clears, clears + 1);
    EXPECT_EQ(client.SendRun.Journal.SavedCount(device.SerialHex()), 0);
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(Barcodes(Posts()[0].Body), (std::vector<std::string>{"4001000001", "4001000002"}));
}

// A start that could not read the user file, and a run whose first write of the flag fails as well: the disk
// is not known to hold "sent", but no envelope waits that the records could be held back for. They go into a
// new envelope, and leave the scanner once its unsent flag is on the disk.
TEST_F(SendRun, WithoutAWaitingEnvelopeTheRecordsGoIntoANewOneWhileTheFlagIsNotKnownToBeOnTheDisk) {
    ASSERT_TRUE(client.SetXMLFileSent(true));  // the user file that the last run left
    ScannerHolds(2);
    const std::string ini = dir.file("Tervio-Client.ini");
    int reads = 0, writes = 0;
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        if (path != ini) return false;
        return (op == platform::fs::FileOp::Read && ++reads == 1) ||
               (op == platform::fs::FileOp::Write && ++writes == 1);
    });
    LoadSettingsAsTheStartDoes();
    ASSERT_TRUE(Logged("User settings not read"));
    ASSERT_TRUE(client.Scanner.GetXMLFileSent());
    ASSERT_FALSE(client.XMLFileSentOnDisk());
    EXPECT_NO_THROW(Run());
    platform::fs::SetFaultInjector({});
    EXPECT_TRUE(Logged("Sent flag not saved"));  // the run's first write
    EXPECT_TRUE(device.Records.empty());
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(Barcodes(Posts()[0].Body), (std::vector<std::string>{"4001000001", "4001000002"}));
    EXPECT_EQ(FlagOnDisk(), "1");
}

// The scanner could not confirm a clear, and the server refused the envelope: its records are in the envelope
// and still on the scanner. When that envelope is found damaged and set aside, before the reading or during
// it, or is removed from outside before the run, they count as not saved: the scanner keeps them until a new
// envelope holds them, and they reach the server.
TEST_F(SendRun, TheRecordsOfAnEnvelopeSetAsideOrGoneAreReadAgainAndSent) {
    enum class Gone { DamagedBefore, DamagedDuring, Removed };
    const struct Case {
        const char* what;
        Gone how;
        int first;  // the number of the first barcode
    } cases[] = {
        {"damaged before the run", Gone::DamagedBefore, 1},
        {"damaged during the reading", Gone::DamagedDuring, 11},
        {"removed before the run", Gone::Removed, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.lfLogFile.Clear();
        ScannerHolds(2, c.first);
        ClearUnanswered();
        panel.SetEnvelopeReply("{Bitte spaeter}");
        Run();
        ASSERT_EQ(device.Records.size(), 2u);
        ASSERT_EQ(client.SendRun.Journal.SavedCount(device.SerialHex()), 2);
        ScannerHolds(1, c.first + 2);  // scanned since

        const auto damage = [this] { dir.write("qelXMLFile.xml", dir.read("qelXMLFile.xml").substr(0, 60)); };
        // During the reading: after the upload, when the envelope is about to be extended.
        const auto beforeWrite = client.Scanner.ReadingHooks.BeforeEnvelopeWrite;
        bool damaged = false;
        if (c.how == Gone::DamagedDuring) {
            client.Scanner.ReadingHooks.BeforeEnvelopeWrite = [&](const TBarcodes& barcodes) {
                beforeWrite(barcodes);
                if (!damaged) damage();
                damaged = true;
            };
        } else if (c.how == Gone::DamagedBefore) {
            damage();
        } else {
            std::filesystem::remove(dir.file("qelXMLFile.xml"));
        }
        panel.SetEnvelopeReply(std::nullopt);
        panel.ClearRequests();
        Run();
        client.Scanner.ReadingHooks.BeforeEnvelopeWrite = beforeWrite;
        EXPECT_EQ(Logged("Location: WriteXMLFile"), c.how != Gone::Removed);
        ASSERT_EQ(Posts().size(), 1u);
        std::vector<std::string> all;
        for (int i = c.first; i < c.first + 3; ++i) all.push_back("400" + std::to_string(1000000 + i));
        EXPECT_EQ(Barcodes(Posts()[0].Body), all);
        EXPECT_TRUE(device.Records.empty());
        EXPECT_TRUE(client.Scanner.GetXMLFileSent());
    }
}

// --- Pages -----------------------------------------------------------------------------------------------

TEST_F(SendRun, PagesOpenInASessionWithAScanner) {
    client.Search.SetScannerFound(false);
    client.SendRun.caOpenDiaryExecute();
    EXPECT_TRUE(client.FScannerFound);  // searched first
    EXPECT_FALSE(Logged("Open Diary failed"));
    EXPECT_FALSE(client.Internet.SessionIsOpen());

    // A page that cannot be opened is logged under its action's title.
    client.Internet.SetOpenVareloPage("/entry/redir varel.asp");
    client.SendRun.caVareloPanelExecute();
    EXPECT_TRUE(Logged("Open Varelodiary failed"));
    client.Internet.SetOpenFAQPage("/faq/f aq.html");
    client.SendRun.caOpenFAQExecute();
    EXPECT_TRUE(Logged("Open FAQ failed"));

    // No scanner: the scanner-check text instead of the page; a notice: the warning box instead of both.
    sessionrig::Silence(device);
    client.Search.SetScannerFound(false);
    client.Internet.SetOpenDiaryPage("/entry/start redir.asp");
    client.SendRun.caOpenDiaryExecute();
    EXPECT_EQ(ui.LastStatus(), Ansi("Bitte überprüfen Sie, ob der Scanner am PC angeschlossen ist."));
    EXPECT_FALSE(Logged("Open Diary failed"));
    panel.SetMaintenanceBody("[Maintaince Window]Wartung");
    client.SendRun.caOpenDiaryExecute();
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Text, "Wartung");
    EXPECT_FALSE(client.Internet.SessionIsOpen());
    EXPECT_EQ(ui.BusyDepth, 0);
}

}  // namespace
