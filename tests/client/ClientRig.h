#pragma once
// A client in a temporary program folder, driven through the recording window, on the virtual clock: its
// scanner is a simulated one on the in-memory line behind port COM1 (offered through a port folder, as the
// port map offers ports), its server the panel test server on loopback.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/Client.h"
#include "client/RecordingUi.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/XmlDocument.h"
#include "scanner/SessionRig.h"
#include "support/TempDir.h"
#include "tools/panel-server/PanelServer.h"

namespace testsupport {

// The barcodes of an envelope's items, in order; empty for a missing or unreadable file.
inline std::vector<std::string> EnvelopeBarcodes(const std::string& bytes) {
    std::vector<std::string> barcodes;
    platform::XmlDocument doc;
    if (!doc.LoadFromBytes(bytes)) return barcodes;
    const pugi::xml_node codes =
        platform::XmlDocument::Child(platform::XmlDocument::Child(doc.Root(), "body"), "codes");
    for (pugi::xml_node item = codes.first_child(); item; item = item.next_sibling())
        if (item.type() == pugi::node_element) barcodes.push_back(doc.Value(item.attribute("barcode")));
    return barcodes;
}

class ClientRig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(panel.Start());
        client.SetUi(&ui);
        client.SetWindowsReady();

        server::TInternet& net = client.Internet;
        net.SetServer(panel.HostPort());
        net.SetXMLFileName(dir.file("qelXMLFile.xml"));
        net.SetResponseFileName(dir.file("qelResponse.txt"));
        net.SetUpdateFileName(dir.file("qelUpdates.txt"));
        net.SetDeinstallFileName(dir.file("qelUninstall.txt"));
        net.SetDownloadFolder(dir.folder() + "Update/");
        net.SetBarcodesSendPage(panel.SendPage);
        net.SetOpenDiaryPage(panel.DiaryPage);
        net.SetOpenVareloPage(panel.VareloPage);
        net.SetOpenFAQPage(panel.FAQPage);
        net.SetUpdateListPage(panel.UpdateListPage);
        net.SetMaintaincePage(panel.MaintenancePage);
        auto& t = net.HttpTimeouts();
        t.ConnectMs = t.GetStallMs = t.PostSendMs = t.PostReceiveMs = t.QueryDataMs = 2000;

        client.Settings.UserSettingsFile = dir.file("Tervio-Client.ini");
        client.Texts.Load();
        client.InitLogFiles();
        // The update check has its own tests; here it would only fetch an empty list.
        client.Settings.SearchUpdatesWhileSending = false;

        ports.Lines["COM1"] = &line;
        client.Scanner.ComPort->SetOpener(ports.Opener());
        client.Scanner.SetPort("COM1");
        OfferPorts({1});
        device.SetClock(2009, 3, 15, 12, 0, 0);
    }

    void TearDown() override {
        // A test that ended early leaves no failing file layer to the next.
        platform::fs::SetFaultInjector({});
        ::unsetenv("TERVIO_COM_DIR");
        client.Internet.CloseSession();
        panel.Stop();
    }

    // Links COMn in a port folder to a plain file, which opens and locks as a free device would; with a
    // description when one is given.
    void OfferPorts(const std::vector<int>& numbers, const std::vector<std::string>& descriptions = {}) {
        std::filesystem::remove_all(portDir.path() / "com");
        std::filesystem::create_directories(portDir.path() / "com");
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const std::string name = "COM" + std::to_string(numbers[i]);
            portDir.write(name + ".device", "");
            std::filesystem::create_symlink(portDir.file(name + ".device"), portDir.path() / "com" / name);
            if (i < descriptions.size()) portDir.write("com/" + name + ".description", descriptions[i]);
        }
        ::setenv("TERVIO_COM_DIR", (portDir.path() / "com").c_str(), 1);
    }

    // Records on the simulated scanner: barcodes "first" to "first + count - 1", scanned on 14 March 2009.
    void ScannerHolds(int count, int first = 1) {
        for (int i = 0; i < count; ++i)
            device.Records.push_back(
                sessionrig::Record(0x0B, "400" + std::to_string(1000000 + first + i), 2009, 3, 14, 10, i % 60, 0));
    }

    static std::vector<std::string> Barcodes(const std::string& bytes) { return testsupport::EnvelopeBarcodes(bytes); }
    std::vector<std::string> EnvelopeBarcodes() const {
        return std::filesystem::exists(dir.file("qelXMLFile.xml")) ? Barcodes(dir.read("qelXMLFile.xml"))
                                                                   : std::vector<std::string>{};
    }

    // The envelope posts the server received.
    std::vector<panelserver::RecordedRequest> Posts() const {
        std::vector<panelserver::RecordedRequest> posts;
        for (const auto& r : panel.Requests())
            if (r.Method == "POST") posts.push_back(r);
        return posts;
    }

    // An envelope of another scanner, written by the scanner component as its own reading would.
    void WriteEnvelopeOf(const std::string& serialHex, const std::vector<std::string>& barcodes) {
        TScanner other;
        other.SerialNumber = serialHex;
        for (const std::string& b : barcodes) {
            auto barcode = std::make_unique<TBarcode>();
            barcode->Barcode = b;
            barcode->Symbology = "EAN-13";
            barcode->TimeStamp = platform::EncodeDateTime(2009, 3, 10, 9, 0, 0);
            other.GetBarcodes().Add(std::move(barcode));
        }
        other.WriteXMLFile(dir.file("qelXMLFile.xml"));
    }

    // The sent flag as the user settings file holds it: "1", "0", or empty when it is not there.
    std::string FlagOnDisk() const {
        return platform::IniFile(dir.file("Tervio-Client.ini")).ReadString("PROGRAM INIT", "XML File was send", "");
    }

    bool Logged(const std::string& title) const {
        for (const auto& r : client.lfLogFile.Records())
            if (r.Title == title) return true;
        return false;
    }
    bool LoggedTitleStartingWith(const std::string& start) const {
        for (const auto& r : client.lfLogFile.Records())
            if (r.Title.starts_with(start)) return true;
        return false;
    }

    platform::VirtualClock clock{platform::EncodeDateTime(2009, 3, 15, 12, 0, 0)};
    platform::ScopedClock scoped{clock};
    TempDir dir;      // the program folder
    TempDir portDir;  // the port folder
    panelserver::PanelServer panel;
    RecordingUi ui;
    sessionrig::ScannerDevice device;
    scannersim::MemoryLine line{device};
    sessionrig::Ports ports;
    client::TClient client{dir.folder()};
};

}  // namespace testsupport
