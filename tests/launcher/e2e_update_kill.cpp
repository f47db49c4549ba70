// A client killed at any step of an update, or a launcher killed at any step of its moves, leaves a program
// folder from which the next start still brings up a client, and which is signed as before.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "RecordingLauncherUi.h"
#include "client/ClientProgram.h"
#include "client/ClientRig.h"
#include "client/UpdateRig.h"
#include "launcher/Launcher.h"
#include "platform/CodeSignature.h"
#include "platform/FileSystem.h"
#include "support/ChildProcess.h"

namespace stdfs = std::filesystem;

namespace {

// Runs work in a child process that is killed at its n-th file operation; true when it was killed, false
// when it finished first.
bool KilledAt(int n, const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        int count = 0;
        platform::fs::SetFaultInjector([&count, n](platform::fs::FileOp, const std::string&) {
            if (++count == n) ::kill(::getpid(), SIGKILL);
            return false;
        });
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return false;
}

// Runs work once for each of its file operations, killed at that operation, every time from the program folder
// as it is now; check judges what each killed run left. The last run, which finished, leaves its folder. The
// number of runs killed.
int KillAtEveryStep(const testsupport::TempDir& program, const std::function<void()>& work,
                    const std::function<void()>& check) {
    testsupport::TempDir before;
    stdfs::copy(program.path(), before.path(), stdfs::copy_options::recursive | stdfs::copy_options::overwrite_existing);
    int killed = 0;
    for (int n = 1; n < 1000; ++n) {
        SCOPED_TRACE("killed at file operation " + std::to_string(n));
        stdfs::remove_all(program.path());
        stdfs::copy(before.path(), program.path(), stdfs::copy_options::recursive);
        if (!KilledAt(n, work)) break;
        ++killed;
        check();
        if (::testing::Test::HasFailure()) break;
    }
    return killed;
}

class ClientKilledDuringUpdate : public testsupport::UpdateRig {};

TEST_F(ClientKilledDuringUpdate, TheLauncherStillStartsASignedClient) {
    const std::string oldClient = program.read("Tervio-Client");
    const std::string newClient = "\x7f" "ELF the new client";
    Offer("Tervio-Client", {{"Tervio-Client", newClient}, Signed("Tervio-Client", newClient)});
    const std::string newDat = ShippedSettings() + "Timed Statusbar=0\r\n";
    Offer("Tervio-Client.dat", {{"Tervio-Client.dat", newDat}, Signed("Tervio-Client.dat", newDat)});
    OfferFile("news.xml", "<news/>");
    program.write("Tervio-Launcher", "\x7f" "ELF the launcher");
    publisher->Sign(program.file("Tervio-Launcher"));
    const std::string oldDat = program.read("Tervio-Client.dat");

    const int killed = KillAtEveryStep(program, [this] { CheckBoth(); }, [&] {
        testsupport::RecordingLauncherUi launcherUi;
        std::vector<testsupport::ClientStart> starts;
        launcher::TLauncher launcher(launcherUi, program.folder());
        testsupport::RecordStarts(launcher, starts);
        launcher.FormCreate();
        EXPECT_EQ(starts.size(), 1u);
        EXPECT_TRUE(launcherUi.Warnings.empty());
        const std::string installed = program.read("Tervio-Client");
        EXPECT_TRUE(installed == oldClient || installed == newClient);
        EXPECT_TRUE(platform::codesign::IsSignedLike(program.file("Tervio-Client"), program.file("Tervio-Client")));
        EXPECT_TRUE(platform::codesign::IsSignedLike(program.file("Tervio-Client.dat"), program.file("Tervio-Client")) ||
                    program.read("Tervio-Client.dat") == oldDat);
    });
    // The update has many steps, and each of them was a place to die.
    EXPECT_GT(killed, 10);
}

// An update brings shipped settings that name another user file, envelope or both while an envelope waits that
// the server refused; the client is killed at any step of the update, or ends after it without a save. The next
// start (through the launcher, which installs what the update left) sends the waiting envelope's records with
// the one scanned since, each once: none is lost to a new envelope, nor left under a name no run reads.
class RenamingUpdateKilled : public ClientKilledDuringUpdate, public ::testing::WithParamInterface<const char*> {};

TEST_P(RenamingUpdateKilled, LeavesTheWaitingEnvelopeToTheNextStart) {
    // Two records read into the envelope, which the server refused; the household's user settings saved.
    for (int i = 1; i <= 2; ++i)
        device.Records.push_back({0x0B, "mine-" + std::to_string(i), scannersim::PackTime(2009, 3, 14, 9, i, 0)});
    ScannerFound();
    client->Settings.SearchUpdatesWhileSending = false;
    panel->SetEnvelopeReply("{Bitte spaeter}");
    client->SendRun.caSendBarcodesExecute();
    client->SaveUserSettings();
    ASSERT_FALSE(client->Scanner.GetXMLFileSent());
    ASSERT_TRUE(device.Records.empty());
    panel->SetEnvelopeReply(std::nullopt);
    const std::string newDat = ShippedSettings(GetParam());
    Offer("Tervio-Client.dat", {{"Tervio-Client.dat", newDat}, Signed("Tervio-Client.dat", newDat)});

    const auto nextStartSendsEveryRecord = [this] {
        testsupport::RecordingLauncherUi launcherUi;
        std::vector<testsupport::ClientStart> starts;
        launcher::TLauncher launcher(launcherUi, program.folder());
        testsupport::RecordStarts(launcher, starts);
        launcher.FormCreate();
        ASSERT_EQ(starts.size(), 1u);

        scannersim::ScannerDevice scanner = device;
        scanner.Records.push_back({0x0B, "new-1", scannersim::PackTime(2009, 3, 15, 9, 0, 0)});
        scannersim::MemoryLine scannerLine(scanner);
        testsupport::RecordingUi nextUi;
        client::TClient next(program.folder());
        testsupport::StartClient(next, nextUi);
        next.Settings.SearchUpdatesWhileSending = false;
        next.Scanner.ComPort->SetOpener(scannerLine.Opener());
        next.Scanner.ApplyPortLayout();
        next.Scanner.SetPort("COM12");
        // The search at start finds the scanner.
        next.Scanner.ComPort->Open();
        ASSERT_TRUE(next.Scanner.Cmd_Interrogate());
        next.Scanner.ComPort->Close();
        next.Internet.SetScannerID(next.Scanner.DeviceID());
        next.Search.SetScannerFound(true);

        panel->ClearRequests();
        next.SendRun.caSendBarcodesExecute();
        next.Internet.CloseSession();
        std::multiset<std::string> sent;
        for (const auto& request : panel->Requests())
            if (request.Method == "POST")
                for (const std::string& barcode : testsupport::EnvelopeBarcodes(request.Body)) sent.insert(barcode);
        EXPECT_EQ(sent, (std::multiset<std::string>{"mine-1", "mine-2", "new-1"}));
        EXPECT_TRUE(scanner.Records.empty());
        EXPECT_TRUE(next.Scanner.GetXMLFileSent());
    };
    const int killed = KillAtEveryStep(program, [this] { CheckBoth(); }, nextStartSendsEveryRecord);
    EXPECT_GT(killed, 10);
    if (HasFailure()) return;
    // The update ended, and the client with it before its next save.
    EXPECT_EQ(program.read("Tervio-Client.dat"), newDat);
    nextStartSendsEveryRecord();
}

INSTANTIATE_TEST_SUITE_P(Renames, RenamingUpdateKilled,
                         ::testing::Values("Name of Ini File=Benutzer.ini\r\n", "Name of XML file=Neu.xml\r\n",
                                           "Name of Ini File=Benutzer.ini\r\nName of XML file=Neu.xml\r\n"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "UserFile" : info.index == 1 ? "Envelope" : "Both");
                         });

// The same with the programs run as the user runs them: the real launcher and the stand-in client
// (fake_client.cpp) as processes of their own, in small copies made by strip. Their execute bits are what
// starts them. The update brings a new launcher and a new client.
class KilledWithRealPrograms : public testsupport::UpdateRig {
protected:
    void SetUp() override {
        UpdateRig::SetUp();
        unsetenv("TERVIO_FAKE_HAND_OVER");
        const std::string bin = std::getenv("TERVIO_BIN_DIR");
        ASSERT_EQ(testsupport::RunProgram({"strip", "-o", scratch.file("launcher"), bin + "/Tervio-Launcher"}), 0);
        ASSERT_EQ(
            testsupport::RunProgram({"strip", "-o", scratch.file("client"), bin + "/../tests/launcher_fake_client"}),
            0);
        PutProgram("Tervio-Client", Client(1));
        PutProgram("Tervio-Launcher", Launcher(1));
        // The stand-in client ends right after it noted its start.
        program.write("stop", "");
    }

    // The stand-in client knows itself by the version after its last "#version=".
    std::string Client(int version) const { return scratch.read("client") + "\n#version=" + std::to_string(version) + "\n"; }
    std::string Launcher(int version) const { return scratch.read("launcher") + "\n#launcher " + std::to_string(version) + "\n"; }

    void PutProgram(const std::string& name, const std::string& bytes) const {
        program.write(name, bytes);
        stdfs::permissions(program.path() / name, stdfs::perms(0755));
        publisher->Sign(program.file(name));
    }

    // The next start as the user makes it: the launcher's program file is executed. The version of the client
    // that it brought up, or "" when none came up.
    std::string NextStart() const {
        stdfs::remove(program.path() / "started.txt");
        testsupport::ChildProcess launcher({program.file("Tervio-Launcher")});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        std::string started;
        while (std::chrono::steady_clock::now() < end) {
            if (stdfs::exists(program.path() / "started.txt")) started = program.read("started.txt");
            if (!started.empty() && started.back() == '\n') break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        launcher.Terminate();
        // The client ends by itself; the next case must not pull its folder from under it.
        while (!testsupport::ProcessesOf(program.file("Tervio-Client")).empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return started.substr(0, started.find(' '));
    }

    testsupport::TempDir scratch;
};

TEST_F(KilledWithRealPrograms, AClientKilledAtAnyStepOfTheUpdateLeavesAFolderWhoseNextStartBringsUpAClient) {
    Offer("Tervio-Client", {{"Tervio-Client", Client(2)}, Signed("Tervio-Client", Client(2))});
    Offer("Tervio-Launcher", {{"Tervio-Launcher", Launcher(2)}, Signed("Tervio-Launcher", Launcher(2))});
    const int killed = KillAtEveryStep(program, [this] { CheckBoth(); }, [this] {
        const std::string version = NextStart();
        EXPECT_TRUE(version == "1" || version == "2") << "no client came up";
    });
    EXPECT_GT(killed, 10);
    if (HasFailure()) return;
    // Finished, the update brings up the new client, and the new launcher starts it.
    EXPECT_EQ(NextStart(), "2");
    EXPECT_EQ(program.read("Tervio-Launcher"), Launcher(2));
}

TEST_F(KilledWithRealPrograms, ALauncherKilledAtAnyStepOfItsMovesLeavesAFolderWhoseNextStartBringsUpTheNewClient) {
    // What the client's update left for the launcher: both programs as unpacked, without execute bits.
    stdfs::create_directories(program.path() / "Update");
    for (const auto& [name, bytes] : {std::pair{"Tervio-Client", Client(2)}, {"Tervio-Launcher", Launcher(2)}}) {
        program.write(std::string("Update/") + name, bytes);
        publisher->Sign(program.file(std::string("Update/") + name));
    }
    const auto launcherRun = [this] {
        testsupport::RecordingLauncherUi launcherUi;
        std::vector<testsupport::ClientStart> starts;
        launcher::TLauncher launcher(launcherUi, program.folder());
        testsupport::RecordStarts(launcher, starts);
        launcher.FormCreate();
    };
    const int killed = KillAtEveryStep(program, launcherRun, [this] {
        EXPECT_EQ(NextStart(), "2");
        EXPECT_EQ(program.read("Tervio-Launcher"), Launcher(2));
    });
    EXPECT_GT(killed, 5);
}

}  // namespace
