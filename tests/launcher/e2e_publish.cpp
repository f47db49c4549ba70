// A publisher's update made with the README's commands, run as they stand there: they sign a new client and
// new shipped settings with the key that a fresh installation of this build trusts, pack each into a cabinet
// with gcab and write the update list with the CRC-32 that the client checks. The panel test server offers the
// result; the installed client's update check installs it, and the launcher then installs the new client that
// the update left for it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RecordingLauncherUi.h"
#include "client/ClientProgram.h"
#include "client/RecordingUi.h"
#include "launcher/Launcher.h"
#include "platform/Clock.h"
#include "platform/CodeSignature.h"
#include "support/TempDir.h"
#include "tools/panel-server/PanelServer.h"

namespace {

namespace stdfs = std::filesystem;
using testsupport::RunProgram;
using testsupport::ReadWholeFile;

// The first block of commands (the lines indented by four blanks) of the README's section that heading opens.
std::string FirstCommandBlock(const std::string& readme, const std::string& heading) {
    std::istringstream lines(readme);
    std::string block;
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(lines, line);) {
        if (!inSection) {
            inSection = line == heading;
        } else if (line.starts_with("## ")) {
            break;
        } else if (line.starts_with("    ")) {
            block += line.substr(4) + "\n";
            inBlock = true;
        } else if (inBlock && !line.empty()) {
            break;
        } else if (inBlock) {
            block += "\n";
        }
    }
    return block;
}

// The program folder that `cmake --install` laid out under prefix, with its trailing separator.
std::string ProgramFolderIn(const stdfs::path& prefix) {
    for (const auto& entry : stdfs::recursive_directory_iterator(prefix))
        if (entry.path().filename() == "Tervio-Launcher") return entry.path().parent_path().string() + "/";
    return {};
}

std::string LogOf(const client::TClient& client) {
    std::string log;
    for (const auto& r : client.lfLogFile.Records()) log += r.Title + ": " + r.Description + "\n";
    return log;
}

}  // namespace

TEST(Publish, TheReadmesCommandsMakeAnUpdateThatTheInstalledClientAndTheLauncherTake) {
    const char* binDir = std::getenv("TERVIO_BIN_DIR");
    const char* sourceDir = std::getenv("TERVIO_SOURCE_DIR");
    ASSERT_TRUE(binDir && sourceDir) << "ctest sets TERVIO_BIN_DIR and TERVIO_SOURCE_DIR";
    const std::string bin = binDir, source = sourceDir;
    const stdfs::path build = stdfs::path(bin).parent_path();
    platform::VirtualClock clock;
    platform::ScopedClock scoped{clock};

    // A fresh installation of this build, which trusts the build's own key, at the build's version.
    testsupport::TempDir prefix;
    ASSERT_EQ(RunProgram({"cmake", "--install", build.string(), "--prefix", prefix.path().string()}), 0);
    const std::string folder = ProgramFolderIn(prefix.path());
    ASSERT_FALSE(folder.empty());
    const std::string installed = folder + "Tervio-Client";
    std::string why, version;
    ASSERT_TRUE(platform::codesign::IsSignedLike(installed, installed, {}, &why, &version)) << why;

    // The release: a new client (this build's, stripped) and shipped settings that change a value.
    testsupport::TempDir release;
    ASSERT_EQ(RunProgram({"strip", "-o", release.file("Tervio-Client"), bin + "/Tervio-Client"}), 0);
    std::string settings = ReadWholeFile(folder + "Tervio-Client.dat");
    const std::string timed = "Timed Statusbar=1";
    ASSERT_NE(settings.find(timed), std::string::npos);
    settings.replace(settings.find(timed), timed.size(), "Timed Statusbar=0");
    release.write("Tervio-Client.dat", settings);
    const std::string newClient = release.read("Tervio-Client");

    // The panel test server serves the release folder: its cabinets under /files/, its client_filelist.txt as
    // the update list.
    panelserver::PanelServer panel(release.path().string());
    ASSERT_TRUE(panel.Start());
    const std::string commands = FirstCommandBlock(ReadWholeFile(source + "/README.md"), "## Publishing an update");
    ASSERT_NE(commands.find("gcab"), std::string::npos) << commands;
    ASSERT_EQ(RunProgram({"bash", "-c",
                          "set -euo pipefail; cd \"$0\"; key=$1 cert=$2 version=$3 release=$4 url=$5; eval \"$6\"",
                          source, (build / "signing/dev-key.pem").string(), (build / "signing/dev-cert.pem").string(),
                          version, release.path().string(), "http://" + panel.HostPort() + "/files", commands}),
              0)
        << commands;

    {
        client::TClient client(folder);
        testsupport::RecordingUi ui;
        client.UpdateRun.ClientExecutable = installed;
        testsupport::StartClient(client, ui);
        // The installation names an example server.
        client.Internet.SetServer(panel.HostPort());
        ASSERT_TRUE(client.Internet.OpenSession());
        client.UpdateCheck.CheckForUpdates(true, true);
        client.Internet.CloseSession();
        panel.Stop();

        EXPECT_EQ(ui.LastStatus(), "Das Update ist beendet") << LogOf(client);
        // The settings are installed with their signature and read at once.
        EXPECT_EQ(ReadWholeFile(folder + "Tervio-Client.dat"), settings);
        EXPECT_TRUE(ReadWholeFile(folder + "Tervio-Client.dat.p7s") == release.read("Tervio-Client.dat.p7s"));
        EXPECT_FALSE(client.Settings.TimedStatusbar);
        // The client waits in the update folder, with its signature, for the launcher.
        EXPECT_TRUE(client.UpdateRun.FRestart);
        // Compared whole: a report of the difference between two programs' bytes would take minutes.
        EXPECT_TRUE(ReadWholeFile(folder + "Update/Tervio-Client") == newClient);
        EXPECT_TRUE(ReadWholeFile(folder + "Update/Tervio-Client.p7s") == release.read("Tervio-Client.p7s"));
    }

    testsupport::RecordingLauncherUi launcherUi;
    std::vector<testsupport::ClientStart> starts;
    launcher::TLauncher launcher(launcherUi, folder);
    testsupport::RecordStarts(launcher, starts);
    launcher.FormCreate();
    EXPECT_TRUE(launcherUi.Warnings.empty());
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Program, installed);
    EXPECT_TRUE(ReadWholeFile(installed) == newClient);
    EXPECT_FALSE(stdfs::exists(folder + "Update/Tervio-Client"));
    // The new client is the reference of the next update: signed by the same key, and it can run.
    EXPECT_TRUE(platform::codesign::IsSignedLike(installed, installed, &why)) << why;
    EXPECT_NE(stdfs::status(installed).permissions() & stdfs::perms::owner_exec, stdfs::perms::none);
}
