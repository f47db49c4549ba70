// The send run end to end, as the user starts it: a client in its program folder, the scanner simulator on
// a pseudo-terminal found through the port folder, the panel test server on loopback, real time.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "client/ClientProgram.h"
#include "client/RecordingUi.h"
#include "client/Statistics.h"
#include "platform/IniFile.h"
#include "scanner/Envelope.h"
#include "platform/Text.h"
#include "platform/XmlDocument.h"
#include "support/TempDir.h"
#include "tools/panel-server/PanelServer.h"
#include "tools/scanner-sim/PtyScanner.h"

using platform::EncodeDateTime;

namespace {

constexpr std::time_t ServerUtc = 1237118400;  // 2009-03-15 12:00:00 UTC
constexpr int Records = 25;

// Builds the simulated device with its clock six minutes behind the server's local time (TDateTime
// counts days, so 6.0 / 1440 is six minutes). It holds Records records with barcodes 4006381310000
// to 4006381310024, stamped 2009-03-14 08:00 to 08:24, one minute apart.
scannersim::ScannerDevice SixMinutesLate(platform::TDateTime serverLocal) {
    scannersim::ScannerDevice device;
    const platform::DateTimeFields f = platform::DecodeDateTime(serverLocal - 6.0 / 1440);
    device.SetClock(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second);
    for (int i = 0; i < Records; ++i)
        device.Records.push_back(
            {0x0B, "40063813" + std::to_string(10000 + i), scannersim::PackTime(2009, 3, 14, 8, i, 0)});
    return device;
}

TEST(SendRunEndToEnd, TwentyFiveRecordsReachTheServerWithTheClockCorrected) {
    const platform::TDateTime serverLocal = platform::UnixMsToLocalDateTime(std::int64_t{ServerUtc} * 1000);
    scannersim::PtyScanner sim(SixMinutesLate(serverLocal));
    testsupport::TempDir program, ports;
    // The client finds ports in the folder named by TERVIO_COM_DIR, so a link named COM7 there
    // leads it to the simulator's pseudo-terminal.
    std::filesystem::create_symlink(sim.SlavePath(), ports.path() / "COM7");
    ::setenv("TERVIO_COM_DIR", ports.path().c_str(), 1);

    panelserver::PanelServer panel;
    panel.SetDate(ServerUtc);
    ASSERT_TRUE(panel.Start());
    // A browser that notes the page it was given; the note appears whole, never before its text.
    program.write("browser", "#!/bin/sh\necho \"$@\" > '" + program.file("browser-page.tmp") + "' && mv '" +
                                 program.file("browser-page.tmp") + "' '" + program.file("browser-page") + "'\n");
    ::chmod(program.file("browser").c_str(), 0755);
    // The extra lines point the client at the recording browser and ask for the diary after
    // sending and for the count of barcodes sent, which the last checks look for.
    testsupport::WriteClientSettings(program.folder(), panel.HostPort(), "COM7",
                                     {"Browserstring=" + program.file("browser") + "\r\n",
                                      "Open Diary After Sending=1\r\n", "Show Barcodes sent Number=1\r\n"});

    client::TClient client(program.folder());
    testsupport::RecordingUi ui;
    testsupport::StartClient(client, ui);
    // The scanner is found first, as the client does at start; the send below needs FScannerFound.
    client.Search.caFindScannerExecute();  // as at start
    ASSERT_TRUE(client.FScannerFound) << client.Scanner.GetLastMessage();
    ASSERT_TRUE(client.Execute(client::Control::caSendBarcodes));

    // Only POSTs are counted: one send must make exactly one, and its body must be the envelope
    // the client saved in qelXMLFile.xml.
    std::vector<panelserver::RecordedRequest> posts;
    for (const auto& r : panel.Requests())
        if (r.Method == "POST") posts.push_back(r);
    ASSERT_EQ(posts.size(), 1u);
    const std::string envelope = program.read("qelXMLFile.xml");
    EXPECT_EQ(posts[0].Body, envelope);
    EXPECT_EQ(posts[0].DeviceIdValid, true);

    // Every record, its stamp moved by the six minutes the scanner's clock was behind.
    platform::XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(envelope));
    const pugi::xml_node codes =
        platform::XmlDocument::Child(platform::XmlDocument::Child(doc.Root(), "body"), "codes");
    EXPECT_EQ(doc.Value(codes.attribute("deviceid")), sim.WithDevice([](auto& d) { return d.SerialHex(); }));
    int i = 0;
    // Worked example: record 0 was stamped 08:00 on the scanner's clock and must reach the server
    // as 08:06. The loop's i also counts the items, checked against Records after the loop.
    for (pugi::xml_node item = codes.first_child(); item; item = item.next_sibling(), ++i) {
        EXPECT_EQ(doc.Value(item.attribute("barcode")), "40063813" + std::to_string(10000 + i));
        EXPECT_EQ(doc.Value(item.attribute("timestamp")), EnvelopeTimeStamp(EncodeDateTime(2009, 3, 14, 8, i + 6, 0)));
    }
    EXPECT_EQ(i, Records);
    // After a successful send the scanner keeps no records.
    EXPECT_TRUE(sim.WithDevice([](auto& d) { return d.Records.empty(); }));

    EXPECT_EQ(platform::IniFile(program.file("Tervio-Client.ini")).ReadString("PROGRAM INIT", "XML File was send", ""),
              "1");
    const platform::TDateTime stamp = EncodeDateTime(2009, 3, 15, 12, 0, 0);
    // The statistics line carries the stored scanner id from its ninth character on, and the port
    // it was read from.
    EXPECT_EQ(program.read("qelStats.txt"), "[" + client::TStatistics::TimeText(stamp) + "]\t25 Barcodes, ScannerID: " +
                                                client.GetStoredScannerID().substr(8) + " Port: COM7>Erfolgreich\r\n");
    EXPECT_EQ(ui.LastStatus(), "Es wurden 25 Barcodes gesendet");
    EXPECT_EQ(ui.PanelTexts[2], "25 barcodes");
    EXPECT_TRUE(ui.Boxes.empty());

    // The diary page opens last, with the scanner's device id.
    for (int wait = 0; wait < 100 && !std::filesystem::exists(program.file("browser-page")); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(program.file("browser-page")));
    EXPECT_NE(program.read("browser-page").find(panel.DiaryPage + "?deviceid=" + client.Internet.ScannerID()),
              std::string::npos);

    client.Internet.CloseSession();
    panel.Stop();
    ::unsetenv("TERVIO_COM_DIR");
    // The simulator's violations are read last, after the client and server are done, so every
    // exchange with it is counted.
    EXPECT_EQ(sim.SettingsViolations(), 0) << sim.LastViolation();
}

}  // namespace
