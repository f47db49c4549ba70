#pragma once
// A client ready for updates: a program folder with a shipped settings file that names the panel test server,
// a backup folder, a running client signed by a test publisher, a recording main window and update window, a
// simulated scanner on an in-memory line, and the virtual clock. Files are offered on the server in cabinets
// made by gcab, with the update list line that names them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/Client.h"
#include "client/RecordingUi.h"
#include "client/UpdateRun.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "scanner/Crc.h"
#include "support/Cabinets.h"
#include "support/Signing.h"
#include "support/TempDir.h"
#include "tools/panel-server/PanelServer.h"
#include "tools/scanner-sim/MemoryLine.h"
#include "tools/scanner-sim/ScannerDevice.h"

namespace testsupport {

// An update window that records what the run shows in it.
class RecordingUpdateWindow : public client::UpdateWindowUi {
public:
    bool Visible = false;
    int Shown = 0;
    std::vector<std::string> Messages;
    std::vector<int> Progress;
    bool ProgressEnabled = false;
    bool CancelEnabled = true;
    std::string Picture;
    // Called with each new message text, after it is recorded.
    std::function<void(const std::string&)> OnMessage;

    void ShowWindow() override {
        Visible = true;
        ++Shown;
    }
    void HideWindow() override { Visible = false; }
    bool IsWindowVisible() const override { return Visible; }
    void SetMessage(const std::string& text) override {
        Messages.push_back(text);
        if (OnMessage) OnMessage(text);
    }
    void SetProgress(int percent) override { Progress.push_back(percent); }
    void SetProgressEnabled(bool enabled) override { ProgressEnabled = enabled; }
    void SetCancelEnabled(bool enabled) override { CancelEnabled = enabled; }
    void SetPicture(const std::string& path) override { Picture = path; }
};

inline std::uint32_t Crc32Of(const std::string& bytes) { return UpdateCRC32Fast(0, bytes.data(), bytes.size()); }

class UpdateRig : public ::testing::Test {
public:
    // Extra lines for the shipped settings file's "PROGRAM INIT" and "CONTACT DALVEK" sections.
    virtual std::string ProgramInit() const { return {}; }
    virtual std::string Contact() const { return {}; }

    void SetUp() override {
        // A hand-over takes a named mutex: in a folder of the test's own.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) oldRuntime = old;
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        panel = std::make_unique<panelserver::PanelServer>(served.path().string());
        ASSERT_TRUE(panel->Start());
        program.write("Tervio-Client.dat", ShippedSettings());
        std::filesystem::create_directory(program.path() / "Backup");

        publisher = std::make_unique<SigningKey>(keys.path().string(), "publisher");
        program.write("Tervio-Client", "\x7f" "ELF the running client");
        publisher->Sign(program.file("Tervio-Client"));

        client = std::make_unique<client::TClient>(program.folder());
        client->SetUi(&ui);
        client->UpdateRun.SetWindow(&window);
        client->UpdateRun.ClientExecutable = program.file("Tervio-Client");
        client->LoadStatusTexts();
        client->LoadSettings(true);
        client->InitLogFiles();
        auto& t = client->Internet.HttpTimeouts();
        t.ConnectMs = t.GetStallMs = t.PostSendMs = t.PostReceiveMs = t.QueryDataMs = 2000;
        client->Scanner.ComPort->SetOpener(line.Opener());
        client->Scanner.ApplyPortLayout();
        client->Scanner.SetPort("COM12");
    }

    void TearDown() override {
        client->Internet.CloseSession();
        panel->Stop();
        if (oldRuntime) {
            setenv("XDG_RUNTIME_DIR", oldRuntime->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }

    std::string ShippedSettings(const std::string& programInitExtra = {}) const {
        return "[CONTACT DALVEK]\r\nURL of the Dalvek Server=" + panel->HostPort() + "\r\n" + Contact() +
               "[PROGRAM INIT]\r\n" + ProgramInit() + programInitExtra;
    }

    const SigningKey& Stranger() {
        if (!stranger) stranger = std::make_unique<SigningKey>(keys.path().string(), "stranger", "/CN=Someone else");
        return *stranger;
    }

    // The signature of bytes by key, made for the file name name and version.
    std::string SignatureOf(const SigningKey& key, const std::string& name, const std::string& bytes,
                            const std::string& version = Statement{}.version) {
        TempDir scratch;
        scratch.write(name, bytes);
        key.SignAs(scratch.file(name), Statement{name, version});
        return scratch.read(name + ".p7s");
    }
    CabMember Signed(const std::string& name, const std::string& bytes) {
        return {name + ".p7s", SignatureOf(*publisher, name, bytes)};
    }

    // Puts a cabinet "<entry>.cab" with members on the server and lists the entry with crc (by default the
    // CRC-32 of the member named like the entry) and size (by default the cabinet's size).
    void Offer(const std::string& entry, const std::vector<CabMember>& members, std::optional<std::uint32_t> crc = {},
               std::optional<std::int64_t> size = {}) {
        ASSERT_TRUE(MakeCabinet(served.file(entry + ".cab"), members));
        std::uint32_t listed = crc.value_or(0);
        if (!crc) {
            for (const auto& m : members)
                if (m.Name == entry) listed = Crc32Of(m.Bytes);
        }
        const auto bytes = std::filesystem::file_size(served.file(entry + ".cab"));
        ListLine(entry, listed, size.value_or(static_cast<std::int64_t>(bytes)),
                 "http://" + panel->HostPort() + "/files/" + entry + ".cab");
    }
    // Offers one file alone in its cabinet.
    void OfferFile(const std::string& name, const std::string& bytes) { Offer(name, {{name, bytes}}); }
    void ListLine(const std::string& name, std::uint32_t crc, std::int64_t size, const std::string& url) {
        list += name + ";" + std::to_string(crc) + ";" + std::to_string(size) + ";" + url + "\r\n";
        panel->SetUpdateList(list);
    }

    // A search found the scanner: it answered its interrogation. A Klicker's software version carries the
    // mark "LBBV".
    void ScannerFound(bool klicker = false) {
        client->Scanner.SetKlickerIdentificator("LBBV");
        client->Scanner.ComPort->Open();
        ASSERT_TRUE(client->Scanner.Cmd_Interrogate());
        client->Scanner.ComPort->Close();
        ASSERT_EQ(client->Scanner.GetIsKlicker(), klicker);
        client->FScannerFound = true;
        // A search that finds a scanner makes its id the current one.
        client->Internet.SetScannerID(client->Scanner.DeviceID());
    }

    // Runs the update of what the list offers, as a check of both kinds inside an open session does.
    void CheckBoth() {
        ASSERT_TRUE(client->Internet.OpenSession());
        client->UpdateCheck.CheckForUpdates(true, true);
        client->Internet.CloseSession();
    }

    std::vector<std::string> LogTitles() const {
        std::vector<std::string> titles;
        for (const auto& r : client->lfLogFile.Records()) titles.push_back(r.Title);
        return titles;
    }
    // The text of the first record of title; empty when there is none.
    std::string LogText(const std::string& title) const {
        for (const auto& r : client->lfLogFile.Records())
            if (r.Title == title) return r.Description;
        return {};
    }
    bool Logged(const std::string& title) const {
        for (const auto& r : client->lfLogFile.Records())
            if (r.Title == title) return true;
        return false;
    }
    std::vector<std::string> Deinstalled() const {
        return platform::SplitLines(program.read("qelUninstall.txt"));
    }
    bool InProgram(const std::string& name) const { return std::filesystem::exists(program.path() / name); }
    bool InUpdate(const std::string& name) const { return std::filesystem::exists(program.path() / "Update" / name); }
    bool InBackup(const std::string& name) const { return std::filesystem::exists(program.path() / "Backup" / name); }
    std::vector<std::string> Requested() const {
        std::vector<std::string> paths;
        for (const auto& r : panel->Requests())
            if (r.Path.rfind("/files/", 0) == 0) paths.push_back(r.Path.substr(7));
        return paths;
    }

    platform::VirtualClock clock;
    platform::ScopedClock scoped{clock};
    TempDir program, served, keys, runtime;
    std::unique_ptr<panelserver::PanelServer> panel;
    std::unique_ptr<SigningKey> publisher, stranger;
    scannersim::ScannerDevice device;
    scannersim::MemoryLine line{device};
    RecordingUi ui;
    RecordingUpdateWindow window;
    std::unique_ptr<client::TClient> client;
    std::string list;
    std::optional<std::string> oldRuntime;
};

}  // namespace testsupport
