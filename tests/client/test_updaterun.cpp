#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "client/UpdateRig.h"
#include "platform/AppInstances.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "support/FakeLoadDll.h"

using client::BoxKind;
using testsupport::CabMember;
using testsupport::FakeLoadDllScript;
using testsupport::UpdateRig;

namespace {

const std::string Elf = "\x7f" "ELF program bytes";

class UpdateRun : public UpdateRig {
protected:
    client::TUpdateRun& run() { return client->UpdateRun; }
    std::string Update(const std::string& name) const { return program.file("Update/" + name); }
    void InstallFakeLoadDll(const std::string& name = "Loaddll.so") {
        testsupport::InstallFakeLoadDll(program.folder(), name);
    }
};

}  // namespace

// A signed program arrives from its cabinet without execute bits; once its signature passed and it is in
// place, it can be started. Signed data stays data.
TEST_F(UpdateRun, ASignedProgramIsInstalledRunnable) {
    const std::string launcher = "#!/bin/sh\nexit 0\n";
    const std::string dat = ShippedSettings();
    Offer("Tervio-Launcher", {{"Tervio-Launcher", launcher}, Signed("Tervio-Launcher", launcher)});
    Offer("Tervio-Client.dat", {{"Tervio-Client.dat", dat}, Signed("Tervio-Client.dat", dat)});
    // The execute bits are on the file before its name appears: seen at the rename of its temporary file.
    namespace stdfs = std::filesystem;
    constexpr auto exec = stdfs::perms::owner_exec;
    std::vector<stdfs::perms> atRename;
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        if (op == platform::fs::FileOp::Rename && path.starts_with(program.file("Tervio-Launcher.tmp-")))
            atRename.push_back(stdfs::status(path).permissions());
        return false;
    });

    CheckBoth();
    platform::fs::SetFaultInjector({});

    ASSERT_EQ(atRename.size(), 1u);
    EXPECT_NE(atRename[0] & exec, stdfs::perms::none);
    ASSERT_EQ(program.read("Tervio-Launcher"), launcher);
    EXPECT_NE(stdfs::status(program.file("Tervio-Launcher")).permissions() & exec, stdfs::perms::none);
    EXPECT_EQ(stdfs::status(program.file("Tervio-Client.dat")).permissions() & exec, stdfs::perms::none);
    EXPECT_EQ(stdfs::status(program.file("Tervio-Launcher.p7s")).permissions() & exec, stdfs::perms::none);
}

// The running client, large as it is, is read once for all the files it vouches for.
TEST_F(UpdateRun, TheRunningClientIsReadOnceForAllItsChecks) {
    const std::string launcher = "#!/bin/sh\nexit 0\n";
    const std::string dat = ShippedSettings();
    Offer("Tervio-Launcher", {{"Tervio-Launcher", launcher}, Signed("Tervio-Launcher", launcher)});
    Offer("tool.so", {{"tool.so", Elf}, Signed("tool.so", Elf)});
    Offer("Tervio-Client.dat", {{"Tervio-Client.dat", dat}, Signed("Tervio-Client.dat", dat)});
    int reads = 0;
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        if (op == platform::fs::FileOp::Read && path == program.file("Tervio-Client")) ++reads;
        return false;
    });
    CheckBoth();
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(program.read("Tervio-Launcher"), launcher);
    EXPECT_EQ(program.read("tool.so"), Elf);
    EXPECT_EQ(program.read("Tervio-Client.dat"), dat);
    EXPECT_EQ(reads, 1);
}

// Every program file is backed up before it is installed, whatever its name, into a backup folder that the
// run makes when the installation lacks it.
TEST_F(UpdateRun, EveryProgramFileIsBackedUpIntoABackupFolderMadeWhenMissing) {
    std::filesystem::remove_all(program.path() / "Backup");
    const std::string launcher = "#!/bin/sh\nexit 0\n";
    Offer("Tervio-Launcher", {{"Tervio-Launcher", launcher}, Signed("Tervio-Launcher", launcher)});
    Offer("tool.so", {{"tool.so", Elf}, Signed("tool.so", Elf)});
    OfferFile("news.xml", "<news/>");
    CheckBoth();
    EXPECT_FALSE(Logged("cp failded")) << ::testing::PrintToString(LogTitles());
    EXPECT_EQ(program.read("Backup/Tervio-Launcher.bak"), launcher);
    EXPECT_TRUE(InBackup("Tervio-Launcher.p7s.bak"));
    EXPECT_EQ(program.read("Backup/tool.so.bak"), Elf);
    EXPECT_TRUE(InBackup("tool.so.p7s.bak"));
    EXPECT_FALSE(InBackup("news.xml.bak"));
    EXPECT_EQ(program.read("Tervio-Launcher"), launcher);
    const auto deinstalled = Deinstalled();
    for (const char* backup : {"Backup/Tervio-Launcher.bak", "Backup/tool.so.bak"})
        EXPECT_NE(std::find(deinstalled.begin(), deinstalled.end(), program.file(backup)), deinstalled.end()) << backup;
}

// A backup copy is the file as this update brought it, also where an earlier update left one: the launcher
// restores a missing file at the version last installed, the client's own program at the one left for it.
TEST_F(UpdateRun, ABackupCopyIsTheFileTheUpdateBroughtOverTheCopyOfAnEarlierOne) {
    const std::string launcher = "#!/bin/sh\nexit 0\n";
    const std::string newClient = "\x7f" "ELF the new client";
    program.write("Backup/Tervio-Launcher.bak", "#!/bin/sh\n# the launcher of an earlier update\n");
    program.write("Backup/Tervio-Launcher.p7s.bak", "the signature of an earlier update");
    program.write("Backup/Tervio-Client.bak", "\x7f" "ELF the client of an earlier update");
    program.write("Backup/Tervio-Client.p7s.bak", "the signature of an earlier update");
    Offer("Tervio-Launcher", {{"Tervio-Launcher", launcher}, Signed("Tervio-Launcher", launcher)});
    Offer("Tervio-Client", {{"Tervio-Client", newClient}, Signed("Tervio-Client", newClient)});
    CheckBoth();
    EXPECT_EQ(program.read("Tervio-Launcher"), launcher);
    EXPECT_EQ(program.read("Backup/Tervio-Launcher.bak"), launcher);
    EXPECT_TRUE(program.read("Backup/Tervio-Launcher.p7s.bak") == program.read("Tervio-Launcher.p7s"));
    EXPECT_EQ(program.read("Update/Tervio-Client"), newClient);
    EXPECT_EQ(program.read("Backup/Tervio-Client.bak"), newClient);
    EXPECT_TRUE(program.read("Backup/Tervio-Client.p7s.bak") == program.read("Update/Tervio-Client.p7s"));
}

// An update never replaces the household's own files, under the names the shipped settings give them.
TEST_F(UpdateRun, TheHouseholdsOwnFilesAreNeverReplaced) {
    program.write("Tervio-Client.dat", ShippedSettings("Name of XML file=envelope.xml\r\nName of Ini File=user.ini\r\n"));
    client->LoadSettings(false);
    const std::vector<std::string> own = {"envelope.xml", "envelope.xml.uncleared",
                                          "envelope-set-aside-20090315-143045.xml", "user.ini", "qelLog.txt",
                                          "qelStats.txt", "qelUninstall.txt"};
    for (const std::string& name : own) {
        if (!InProgram(name)) program.write(name, "the household's");
        OfferFile(name, "<other/>");
    }
    OfferFile("qelXMLFile.xml", "<news/>");  // no file of this household
    // A signature goes with its refused file: none is left for the launcher to meet on its own.
    Offer("user.ini.p7s", {{"user.ini.p7s", SignatureOf(*publisher, "user.ini", "<other/>")}});
    CheckBoth();
    for (const std::string& name : own) {
        SCOPED_TRACE(name);
        EXPECT_NE(program.read(name), "<other/>");
        EXPECT_FALSE(InUpdate(name));
    }
    EXPECT_FALSE(InUpdate("user.ini.p7s"));
    EXPECT_FALSE(InProgram("user.ini.p7s"));
    EXPECT_EQ(program.read("qelXMLFile.xml"), "<news/>");
    const auto titles = LogTitles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "household file refused"), static_cast<long>(own.size()));
    EXPECT_NE(LogText("household file refused").find("File: envelope"), std::string::npos);
}

// While the client runs, its single-instance lock lies in the program folder: a lock brought by an update
// would let a second client run beside the first. No file that the programs make while they run is
// replaced, and the update ends as a failure.
TEST_F(UpdateRun, TheFilesTheProgramsMakeWhileTheyRunAreNeverReplaced) {
    platform::AppInstances running;
    ASSERT_EQ(running.Claim(program.file("Tervio-Client"), {}), platform::AppInstances::Role::First);
    const std::vector<std::string> own = {".Tervio-Client.instance", ".Tervio-Launcher.instance", "qelWriteTest.tmp",
                                          ".Tervio-Launcher.versions", "qelLog.txt.tmp-a1B2c3", ".cab-k3Xz9q"};
    for (const std::string& name : own) OfferFile(name, "from the update");
    CheckBoth();
    platform::AppInstances second;
    EXPECT_EQ(second.Claim(program.file("Tervio-Client"), {}), platform::AppInstances::Role::Other);
    for (const std::string& name : own) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(InUpdate(name));
        EXPECT_FALSE(InProgram(name) && program.read(name) == "from the update");
    }
    const auto titles = LogTitles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "run-time file refused"), static_cast<long>(own.size()));
    EXPECT_EQ(ui.LastStatus(), "Das Update ist fehlgeschlagen");
    EXPECT_NE(LogText("Update failed").find(".Tervio-Client.instance"), std::string::npos);
}

// A signature goes in beside data only as the publisher's for that file; the data goes in all the same.
TEST_F(UpdateRun, ASignatureBesideDataGoesInOnlyAsThePublishersForIt) {
    Offer("notes.txt", {{"notes.txt", "notes"}, {"notes.txt.p7s", SignatureOf(Stranger(), "notes.txt", "notes")}});
    Offer("news.xml", {{"news.xml", "<news/>"}, Signed("news.xml", "<news/>")});
    CheckBoth();
    EXPECT_EQ(program.read("notes.txt"), "notes");
    EXPECT_FALSE(InProgram("notes.txt.p7s"));
    EXPECT_FALSE(InUpdate("notes.txt.p7s"));
    EXPECT_NE(LogText("signature check failed").find("notes.txt.p7s"), std::string::npos);
    EXPECT_TRUE(InProgram("news.xml.p7s"));
    EXPECT_EQ(ui.LastStatus(), "Das Update ist fehlgeschlagen");
}

// Scratch folders of an unpack that died with its client go at the next run.
TEST_F(UpdateRun, ScratchFoldersLeftByACrashAreRemovedByTheNextRun) {
    std::filesystem::create_directories(program.path() / "Update" / ".cab-k3Xz9q");
    program.write("Update/.cab-k3Xz9q/0", "half a member");
    OfferFile("news.xml", "<news/>");
    CheckBoth();
    EXPECT_TRUE(InProgram("news.xml"));
    EXPECT_FALSE(InUpdate(".cab-k3Xz9q"));
}

// Every arrived file by the first rule that fits: unsigned program files go, the client's own executable
// stays for the launcher, executables and settings get a backup, scanner software waits, the rest moves.
TEST_F(UpdateRun, EveryArrivedFileByItsRule) {
    const std::string newClient = Elf + " new client";
    const std::string newDat = ShippedSettings() + "Timed Statusbar=0\r\n";
    Offer("Tervio-Client", {{"Tervio-Client", newClient}, Signed("Tervio-Client", newClient)});
    OfferFile("tool.exe", "MZ unsigned tool");
    Offer("print.dll", {{"print.dll", "MZ print"}, {"print.dll.p7s", SignatureOf(Stranger(), "print.dll", "MZ print")}});
    OfferFile("helper", Elf + " helper");
    Offer("Tervio-Client.dat", {{"Tervio-Client.dat", newDat}, Signed("Tervio-Client.dat", newDat)});
    OfferFile("Settings.DAT", "[a]\r\n");
    OfferFile("x.dat", "[x]\r\n");
    Offer("hexagon.dll", {{"hexagon.dll", "MZ hexagon"}, Signed("hexagon.dll", "MZ hexagon")});
    OfferFile("abc.s32", "not scanner software: the extension is S32");
    Offer("news", {{"news.xml", "<news/>"}, {"lonely.p7s", SignatureOf(*publisher, "news.xml", "<news/>")}}, 0);
    program.write("x.dat", "[old x]\r\n");
    ASSERT_TRUE(client->Settings.TimedStatusbar);

    CheckBoth();

    // Files were refused: the update did not do all it was sent for.
    EXPECT_EQ(ui.LastStatus(), "Das Update ist fehlgeschlagen");
    // The client's own executable, with its signature, waits for the launcher; a backup is kept.
    EXPECT_TRUE(run().FRestart);
    EXPECT_EQ(program.read("Update/Tervio-Client"), newClient);
    EXPECT_TRUE(InUpdate("Tervio-Client.p7s"));
    EXPECT_EQ(program.read("Backup/Tervio-Client.bak"), newClient);
    EXPECT_TRUE(InBackup("Tervio-Client.p7s.bak"));
    EXPECT_NE(program.read("Tervio-Client"), newClient);
    // Program files without the publisher's signature are gone, logged.
    for (const char* gone : {"tool.exe", "print.dll", "print.dll.p7s", "helper", "lonely.p7s"}) {
        EXPECT_FALSE(InUpdate(gone)) << gone;
        EXPECT_FALSE(InProgram(gone)) << gone;
    }
    const auto titles = LogTitles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "signature check failed"), 4);
    // A signed settings file is installed with its signature, both backed up, and read at once.
    EXPECT_EQ(program.read("Tervio-Client.dat"), newDat);
    EXPECT_TRUE(InProgram("Tervio-Client.dat.p7s"));
    EXPECT_TRUE(InBackup("Tervio-Client.dat.bak"));
    EXPECT_TRUE(InBackup("Tervio-Client.dat.p7s.bak"));
    EXPECT_FALSE(client->Settings.TimedStatusbar);
    // "dat" and "exe" endings count in lower case only.
    EXPECT_TRUE(InProgram("Settings.DAT"));
    EXPECT_FALSE(InBackup("Settings.DAT.bak"));
    EXPECT_EQ(program.read("x.dat"), "[x]\r\n");
    EXPECT_EQ(program.read("Backup/x.dat.bak"), "[x]\r\n");
    // A name holding a scanner extension waits in the update folder; one that only looks like it moves.
    EXPECT_TRUE(InUpdate("hexagon.dll"));
    EXPECT_FALSE(InProgram("hexagon.dll"));
    EXPECT_TRUE(InProgram("abc.s32"));
    EXPECT_TRUE(InProgram("news.xml"));

    const std::string p = program.folder(), b = program.folder() + "Backup/";
    // In the update folder's name order, each backup before its file.
    EXPECT_EQ(Deinstalled(), (std::vector<std::string>{
                                 p + "qelLog.txt",
                                 p + "qelStats.txt",
                                 p + "Settings.DAT",
                                 b + "Tervio-Client.bak",
                                 b + "Tervio-Client.p7s.bak",
                                 b + "Tervio-Client.dat.bak",
                                 p + "Tervio-Client.dat",
                                 b + "Tervio-Client.dat.p7s.bak",
                                 p + "Tervio-Client.dat.p7s",
                                 p + "abc.s32",
                                 p + "news.xml",
                                 b + "x.dat.bak",
                                 p + "x.dat",
                             }));
}

// A signature goes only with the file it signs. The client's own one, arriving without the new client, would
// replace the signature that decides which publisher the client trusts, so it is deleted even when it carries
// a valid signature of its own.
TEST_F(UpdateRun, ASignatureWithoutItsFileIsNeverInstalled) {
    const std::string trusted = program.read("Tervio-Client.p7s");
    const std::string newSignature = SignatureOf(*publisher, "Tervio-Client", Elf + " a client that was not sent");
    Offer("Tervio-Client.p7s",
          {{"Tervio-Client.p7s", newSignature}, {"Tervio-Client.p7s.p7s", SignatureOf(*publisher, "Tervio-Client.p7s", newSignature)}});
    CheckBoth();
    EXPECT_TRUE(program.read("Tervio-Client.p7s") == trusted) << "the client's own signature was replaced";
    EXPECT_FALSE(InUpdate("Tervio-Client.p7s"));
    EXPECT_FALSE(InUpdate("Tervio-Client.p7s.p7s"));
    EXPECT_FALSE(InProgram("Tervio-Client.p7s.p7s"));
    EXPECT_NE(LogText("signature check failed").find("Tervio-Client.p7s"), std::string::npos);
}

// A signature says for which name the publisher made it and which version it is: the publisher's own
// launcher served as the client with its genuine signature, and an older client with its own, are refused.
// What is installed without a version (the shipped settings, a plug-in the installation added) is held to the
// running client's version, 1.0.0.0 here, and an installed plug-in of another letter case counts too (the
// plug-in search prefers the exact name).
TEST_F(UpdateRun, AProgramIsTakenOnlyUnderItsSignedNameAndNeverOverANewerVersion) {
    const std::string launcher = Elf + " launcher";
    const std::string older = Elf + " older client";
    const auto pluginAs = [&](const std::string& name, const std::string& version) {
        return [&, name, version] {
            program.write(name, Elf + " installed plug-in");
            if (!version.empty()) publisher->SignAs(program.file(name), {"", version});
        };
    };
    struct Case {
        const char* what;
        std::string name, bytes, signedName, version;
        bool taken;
        const char* reason;
        std::function<void()> installed;
    } cases[] = {
        {"the launcher as the client", "Tervio-Client", launcher, "Tervio-Launcher", "1.0.0.0", false,
         "made for the file name \"Tervio-Launcher\"", [] {}},
        {"an older client", "Tervio-Client", older, "Tervio-Client", "0.9.0.0", false, "older than version 1.0.0.0",
         [] {}},
        {"an older plug-in", "Loaddll.so", older, "Loaddll.so", "1.9", false, "older than version 2.0",
         pluginAs("Loaddll.so", "2.0")},
        {"a newer client", "Tervio-Client", older, "Tervio-Client", "1.0.0.1", true, "", [] {}},
        {"older settings over the shipped ones", "Tervio-Client.dat", "[a]\r\n", "Tervio-Client.dat", "0.9.9.9",
         false, "older than version 1.0.0.0 of the reference file", [] {}},
        {"settings of the running version", "Tervio-Client.dat", "[a]\r\n", "Tervio-Client.dat", "1.0.0.0", true,
         "", [] {}},
        {"an older plug-in over one without signature", "Loaddll.so", older, "Loaddll.so", "0.9", false,
         "older than version 1.0.0.0 of the reference file", pluginAs("Loaddll.so", "")},
        {"an older plug-in beside a newer one of other letter case", "Loaddll.so", older, "Loaddll.so", "1.9", false,
         "LOADDLL.SO", pluginAs("LOADDLL.SO", "2.0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client->lfLogFile.Clear();
        list.clear();
        std::filesystem::remove_all(program.path() / "Update");
        for (const char* plugin : {"Loaddll.so", "Loaddll.so.p7s", "LOADDLL.SO", "LOADDLL.SO.p7s"})
            std::filesystem::remove(program.path() / plugin);
        program.write("Tervio-Client.dat", ShippedSettings());
        std::filesystem::remove(program.path() / "Tervio-Client.dat.p7s");
        client->LoadSettings(false);
        c.installed();
        Offer(c.name, {{c.name, c.bytes}, {c.name + ".p7s", SignatureOf(*publisher, c.signedName, c.bytes, c.version)}});
        CheckBoth();
        EXPECT_EQ(InUpdate(c.name) || program.read(c.name) == c.bytes, c.taken);
        EXPECT_EQ(run().FRestart, c.taken && c.name == "Tervio-Client");
        if (!c.taken) {
            const std::string why = LogText("signature check failed");
            EXPECT_NE(why.find(c.name), std::string::npos) << why;
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
            EXPECT_EQ(ui.LastStatus(), "Das Update ist fehlgeschlagen");
            EXPECT_NE(LogText("Update failed").find(c.reason), std::string::npos);
        }
    }
}

// A running client signed the old way states no version. Midway through the move to statements the launcher
// beside it was signed with one, of release 5.0, which the client is then held to; an installation whose
// launcher was signed the old way too knows no version yet, and takes the client it is offered.
TEST_F(UpdateRun, MidwayThroughTheMoveToStatementsTheClientIsHeldToTheLaunchersRelease) {
    const std::string launcher = Elf + " launcher";
    struct Case {
        const char* what;
        bool launcherStatesItsRelease;
        std::string version;
        bool taken;
    } cases[] = {
        {"an older client", true, "4.0", false},
        {"the client of the launcher's release", true, "5.0", true},
        {"an older client beside a launcher signed the old way", false, "4.0", true},
    };
    publisher->SignBytes(program.file("Tervio-Client"));
    program.write("Tervio-Launcher", launcher);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client->lfLogFile.Clear();
        list.clear();
        run().FRestart = false;
        std::filesystem::remove_all(program.path() / "Update");
        if (c.launcherStatesItsRelease) {
            publisher->SignAs(program.file("Tervio-Launcher"), {"", "5.0"});
        } else {
            publisher->SignBytes(program.file("Tervio-Launcher"));
        }
        const std::string offered = Elf + " client " + c.version;
        Offer("Tervio-Client",
              {{"Tervio-Client", offered},
               {"Tervio-Client.p7s", SignatureOf(*publisher, "Tervio-Client", offered, c.version)}});
        CheckBoth();
        EXPECT_EQ(InUpdate("Tervio-Client"), c.taken);
        EXPECT_EQ(run().FRestart, c.taken);
        if (!c.taken) {
            EXPECT_NE(LogText("signature check failed")
                          .find("older than version 5.0 of the reference file " + program.file("Tervio-Launcher")),
                      std::string::npos)
                << LogText("signature check failed");
            EXPECT_EQ(ui.LastStatus(), "Das Update ist fehlgeschlagen");
        }
    }
}

// New shipped settings that name another envelope and user settings file while an envelope waits unsent: the
// envelope with its note, and the run's flag, follow the new names before the settings take their place, not
// only when the update ends; here it never ends, cancelled at its last step. Settings that cannot take their
// place stay in the update folder for the launcher, and the envelope goes back. A file of the update under a
// new name of the household's is refused as one under the old name is.
TEST_F(UpdateRun, NewSettingsThatRenameTheEnvelopeTakeTheWaitingOneAlongAtOnce) {
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "the settings installed" : "the settings left in the update folder");
        client->lfLogFile.Clear();
        list.clear();
        std::filesystem::remove_all(program.path() / "Update");
        for (const char* name : {"Neu.xml", "Neu.xml.uncleared", "Benutzer.ini"})
            std::filesystem::remove(program.path() / name);
        program.write("Tervio-Client.dat", ShippedSettings());
        client->LoadSettings(false);
        program.write("qelXMLFile.xml", "<dalvek_envelope/>");
        program.write("qelXMLFile.xml.uncleared", "noted\n");
        ASSERT_TRUE(client->SetXMLFileSent(false));
        const std::string dat = ShippedSettings("Name of XML file=Neu.xml\r\nName of Ini File=Benutzer.ini\r\n");
        Offer("Tervio-Client.dat", {{"Tervio-Client.dat", dat}, Signed("Tervio-Client.dat", dat)});
        OfferFile("Neu.xml", "<dalvek_envelope>the publisher's</dalvek_envelope>");
        window.OnMessage = [&](const std::string& text) {
            if (text == "Update wird beendet") run().btnCancelClick();
        };
        platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
            return !installed && op == platform::fs::FileOp::Rename &&
                   path.starts_with(program.file("Tervio-Client.dat.tmp-"));
        });
        CheckBoth();
        platform::fs::SetFaultInjector({});
        window.OnMessage = nullptr;

        EXPECT_EQ(program.read("Tervio-Client.dat") == dat, installed);
        EXPECT_EQ(InUpdate("Tervio-Client.dat"), !installed);
        const std::string envelope = installed ? "Neu.xml" : "qelXMLFile.xml";
        const std::string userFile = installed ? "Benutzer.ini" : "Tervio-Client.ini";
        EXPECT_EQ(client->Internet.XMLFileName(), program.file(envelope));
        EXPECT_EQ(program.read(envelope), "<dalvek_envelope/>");
        EXPECT_EQ(program.read(envelope + ".uncleared"), "noted\n");
        EXPECT_EQ(InProgram("qelXMLFile.xml"), !installed);
        EXPECT_EQ(InProgram("qelXMLFile.xml.uncleared"), !installed);
        EXPECT_EQ(client->Settings.UserSettingsFile, program.file(userFile));
        EXPECT_EQ(platform::IniFile(program.file(userFile)).ReadString("PROGRAM INIT", "XML File was send", ""), "0");
        EXPECT_TRUE(client->XMLFileSentOnDisk());
        EXPECT_NE(LogText("household file refused").find("Neu.xml"), std::string::npos);
        EXPECT_FALSE(InUpdate("Neu.xml"));
    }
}

TEST_F(UpdateRun, AnUnsignedSettingsFileIsNotInstalled) {
    const std::string shipped = program.read("Tervio-Client.dat");
    OfferFile("Tervio-Client.dat", ShippedSettings() + "Timed Statusbar=0\r\n");
    CheckBoth();
    EXPECT_EQ(program.read("Tervio-Client.dat"), shipped);
    EXPECT_FALSE(InUpdate("Tervio-Client.dat"));
    EXPECT_TRUE(client->Settings.TimedStatusbar);
    EXPECT_NE(LogText("signature check failed").find("Tervio-Client.dat"), std::string::npos);
}

TEST_F(UpdateRun, AClientThatIsNotSignedItselfAcceptsNoProgramFile) {
    std::filesystem::remove(program.file("Tervio-Client.p7s"));
    Offer("tool.so", {{"tool.so", Elf}, Signed("tool.so", Elf)});
    CheckBoth();
    EXPECT_FALSE(InProgram("tool.so"));
    EXPECT_FALSE(InUpdate("tool.so"));
    EXPECT_TRUE(Logged("signature check failed"));
}

// An arrived file that would take the place of a program of the program folder is a program file too.
TEST_F(UpdateRun, AFileReplacingAnInstalledProgramNeedsTheSignature) {
    program.write("report", "#!/bin/sh\necho installed\n");
    std::filesystem::permissions(program.path() / "report", std::filesystem::perms::owner_all);
    OfferFile("report", "echo replaced\n");
    CheckBoth();
    EXPECT_EQ(program.read("report"), "#!/bin/sh\necho installed\n");
    EXPECT_TRUE(Logged("signature check failed"));
}

// What an attacker on the update channel might send: each is refused by its rule, and nothing lands outside
// the program folder.
struct Attack {
    const char* what;
    std::function<void(UpdateRig&)> offer;
    const char* logTitle;
};

void PrintTo(const Attack& a, std::ostream* os) { *os << a.what; }

class UpdateAttack : public UpdateRun, public ::testing::WithParamInterface<Attack> {
protected:
    static const std::string Tool;
};
const std::string UpdateAttack::Tool = "MZ tool";

TEST_P(UpdateAttack, InstallsNothingOutsideItsRules) {
    const std::filesystem::path outside = program.path().parent_path();
    const bool etcHadIt = std::filesystem::exists("/etc/x");
    GetParam().offer(*this);
    CheckBoth();
    EXPECT_TRUE(Logged(GetParam().logTitle)) << ::testing::PrintToString(LogTitles());
    // The user learns that the update did not go through.
    EXPECT_EQ(ui.LastStatus(), "Das Update ist fehlgeschlagen");
    EXPECT_TRUE(Logged("Update failed"));
    EXPECT_FALSE(InProgram("tool.exe"));
    EXPECT_FALSE(InProgram("x"));
    EXPECT_FALSE(InUpdate("tool.exe"));
    EXPECT_FALSE(std::filesystem::exists(outside / "escaped-x"));
    EXPECT_EQ(std::filesystem::exists("/etc/x"), etcHadIt);
    // Nothing but what the rules allow; a cabinet that did not unpack whole is no file of the program folder.
    for (const auto& e : std::filesystem::directory_iterator(program.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "Update" || name == "Backup" || name.starts_with("Tervio-Client") ||
                    name.starts_with("qel"))
            << name;
    }
    EXPECT_FALSE(InUpdate("x.cab"));
}

INSTANTIATE_TEST_SUITE_P(
    Channel, UpdateAttack,
    ::testing::Values(
        Attack{"member ../x", [](UpdateRig& r) { r.Offer("a.txt", {{"a.txt", "a"}, {"../escaped-x", "x"}}); },
               "cab member refused"},
        Attack{"member /etc/x", [](UpdateRig& r) { r.Offer("a.txt", {{"a.txt", "a"}, {"/etc/x", "x"}}); },
               "cab member refused"},
        Attack{"member a\\..\\x", [](UpdateRig& r) { r.Offer("a.txt", {{"a\\..\\x", "x"}}); }, "cab member refused"},
        Attack{"member C:x", [](UpdateRig& r) { r.Offer("a.txt", {{"C:x", "x"}}); }, "cab member refused"},
        Attack{"truncated cabinet",
               [](UpdateRig& r) {
                   r.Offer("x", {{"x", std::string(100000, 'x')}, {"tool.exe", "MZ tool"}});
                   const std::string whole = r.served.read("x.cab");
                   r.served.write("x.cab", whole.substr(0, whole.size() - 40));
               },
               "decompress file failed"},
        Attack{"CRC mismatch", [](UpdateRig& r) { r.Offer("x", {{"x", "x bytes"}}, 12345); }, "crc check failed"},
        Attack{"signature over other bytes",
               [](UpdateRig& r) { r.Offer("tool.exe", {{"tool.exe", "MZ tool"}, r.Signed("tool.exe", "MZ other")}); },
               "signature check failed"},
        Attack{"signature by another certificate",
               [](UpdateRig& r) {
                   r.Offer("tool.exe", {{"tool.exe", "MZ tool"}, {"tool.exe.p7s", r.SignatureOf(r.Stranger(), "tool.exe", "MZ tool")}});
               },
               "signature check failed"},
        Attack{"signature made for another name",
               [](UpdateRig& r) {
                   r.Offer("tool.exe",
                           {{"tool.exe", "MZ tool"}, {"tool.exe.p7s", r.SignatureOf(*r.publisher, "print.dll", "MZ tool")}});
               },
               "signature check failed"},
        Attack{"signature file that is not CMS",
               [](UpdateRig& r) { r.Offer("tool.exe", {{"tool.exe", "MZ tool"}, {"tool.exe.p7s", "not a signature"}}); },
               "signature check failed"}),
    [](const ::testing::TestParamInfo<Attack>& info) {
        std::string name;
        for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A press on the cancel button counts where the run lets messages run: pressed while the cabinets are
// unpacked, it ends the run at the next such point, after every file was handled.
TEST_F(UpdateRun, CancelTakesEffectAtTheNextMessagePoint) {
    client->SetWindowsReady();
    device.Software = "KPV21000";
    ScannerFound();
    InstallFakeLoadDll();
    FakeLoadDllScript script;
    const std::string newClient = Elf + " new client";
    Offer("Tervio-Client", {{"Tervio-Client", newClient}, Signed("Tervio-Client", newClient)});
    OfferFile("news.xml", "<news/>");
    OfferFile("KPV21100.S32", "S0 software");
    // The menu handler and the run each let messages run before the download; the press comes after.
    int points = 0;
    clock.OnProcessMessages = [&] {
        if (++points == 3) run().btnCancelClick();
    };
    client->UpdateCheck.miSWUpdateClick();  // the Help menu's check: program files only
    EXPECT_EQ(points, 3);  // the finishing step's point ends the run: no re-reads after it
    EXPECT_EQ(ui.LastStatus(), "Sie haben den Update-Vorgang abgebrochen");
    EXPECT_TRUE(InProgram("news.xml"));
    EXPECT_FALSE(window.Visible);  // hidden by the check, not by the run
    // The new client still waits for the launcher, and the caller hands over to it.
    EXPECT_TRUE(InUpdate("Tervio-Client"));
    EXPECT_TRUE(ui.Terminated);

    // Pressed before the download, nothing is fetched.
    clock.OnProcessMessages = [&] { run().btnCancelClick(); };
    panel->ClearRequests();
    client->UpdateCheck.miScannerUpdateClick();
    EXPECT_TRUE(Requested().empty());
    EXPECT_EQ(script.Calls(), "");
}

// However a download fails, it ends as a failure with its cause, and the cabinets that did arrive go:
// nothing may unpack or install them later.
TEST_F(UpdateRun, EveryFailedDownloadIsLoggedReportedAsAFailureAndLeavesNoCabinet) {
    using platform::fs::FileOp;
    struct Case {
        const char* what;
        std::function<void(UpdateRun&)> offer;  // the entry after news.xml, and what makes it fail
        const char* cause;                      // in the "Update failed" record
        std::function<bool(FileOp, const std::string&)> fault = {};
    };
    const auto onNotes = [](FileOp wanted) {
        return [wanted](FileOp op, const std::string& path) {
            return op == wanted && path.find("notes.txt") != std::string::npos;
        };
    };
    const Case cases[] = {
        {"a cabinet not on the server",
         [](UpdateRun& r) { r.ListLine("notes.txt", 1, 10, "http://" + r.panel->HostPort() + "/files/gone.cab"); },
         "notes.txt: HTTP status 404", {}},
        {"a name too long for the file system",
         [](UpdateRun& r) {
             r.ListLine(std::string(300, 'n'), 1, 10, "http://" + r.panel->HostPort() + "/files/news.xml.cab");
         },
         "nnnnnnnn", {}},
        {"a folder in the cabinet's way",
         [](UpdateRun& r) {
             std::filesystem::create_directories(r.program.path() / "Update" / "notes.txt.cab");
             r.OfferFile("notes.txt", "notes");
         },
         "notes.txt: ", {}},
        {"a write that fails", [](UpdateRun& r) { r.OfferFile("notes.txt", "notes"); }, "notes.txt: ",
         onNotes(FileOp::Write)},
        {"a rename that fails", [](UpdateRun& r) { r.OfferFile("notes.txt", "notes"); }, "notes.txt: ",
         onNotes(FileOp::Rename)},
        {"an exception from the file layer", [](UpdateRun& r) { r.OfferFile("notes.txt", "notes"); }, "disk gone",
         [](FileOp op, const std::string& path) -> bool {
             if (op == FileOp::Write && path.find("notes.txt") != std::string::npos)
                 throw std::runtime_error("disk gone");
             return false;
         }},
        {"an exception of no known kind", [](UpdateRun& r) { r.OfferFile("notes.txt", "notes"); }, "unknown kind",
         [](FileOp op, const std::string& path) -> bool {
             if (op == FileOp::Write && path.find("notes.txt") != std::string::npos) throw 42;
             return false;
         }},
        {"the server closing part-way",
         [](UpdateRun& r) {
             r.served.write("notes.txt.cab", std::string(5000, 'x'));
             r.ListLine("notes.txt", 1, 5000, "http://" + r.panel->HostPort() + "/files/notes.txt.cab");
             r.panel->SetFault("/files/notes.txt.cab", panelserver::Fault::CutAfter(100));
         },
         "notes.txt: ", {}},
        {"the server stalling",
         [](UpdateRun& r) {
             r.client->Internet.HttpTimeouts().ConnectMs = 500;
             r.client->Internet.HttpTimeouts().GetStallMs = 1000;
             r.OfferFile("notes.txt", "notes");
             r.panel->SetFault("/files/notes.txt.cab", panelserver::Fault::StallFor(3000));
         },
         "notes.txt: ", {}},
        {"a body over the size limit",
         [](UpdateRun& r) {
             r.served.write("notes.txt.cab", std::string(70000, 'x'));
             r.ListLine("notes.txt", 1, 1, "http://" + r.panel->HostPort() + "/files/notes.txt.cab");
         },
         "notes.txt: The cabinet is larger than the listed size", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.clear();
        panel->ClearFaults();
        client->lfLogFile.Clear();
        OfferFile("news.xml", "<news/>");
        c.offer(*this);
        OfferFile("Tervio-Client.dat", "never read");
        platform::fs::SetFaultInjector(c.fault);
        CheckBoth();
        platform::fs::SetFaultInjector({});
        EXPECT_EQ(ui.LastStatus(), "Das Update ist fehlgeschlagen");
        EXPECT_NE(LogText("Download File List failed").find(c.cause), std::string::npos)
            << LogText("Download File List failed");
        EXPECT_NE(LogText("Update failed").find(c.cause), std::string::npos) << LogText("Update failed");
        EXPECT_FALSE(InProgram("news.xml"));  // nothing unpacked or moved
        EXPECT_FALSE(Logged("Read Dir failed"));
        for (const auto& e : std::filesystem::directory_iterator(program.path() / "Update"))
            EXPECT_TRUE(e.is_directory()) << e.path();
        std::filesystem::remove_all(program.path() / "Update");
        client->Internet.HttpTimeouts().ConnectMs = client->Internet.HttpTimeouts().GetStallMs = 2000;
    }
    // The next update that succeeds ends as finished again.
    list.clear();
    panel->ClearFaults();
    OfferFile("news.xml", "<news/>");
    CheckBoth();
    EXPECT_EQ(ui.LastStatus(), "Das Update ist beendet");
    EXPECT_TRUE(InProgram("news.xml"));
}

// Cabinets that an update left when it died (killed in its download or before its unpack) are no update:
// the next run installs none of them.
TEST_F(UpdateRun, CabinetsLeftByAnEarlierRunAreNeverInstalled) {
    std::filesystem::create_directories(program.path() / "Update");
    ASSERT_TRUE(testsupport::MakeCabinet(Update("notes.txt.cab"), {{"notes.txt", "notes"}}));
    program.write("Update/.tmp-k3Xz9q.cab", "half a cabinet");
    OfferFile("news.xml", "<news/>");
    CheckBoth();
    EXPECT_EQ(ui.LastStatus(), "Das Update ist beendet");
    EXPECT_TRUE(InProgram("news.xml"));
    for (const char* name : {"notes.txt.cab", "notes.txt", ".tmp-k3Xz9q.cab"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(InProgram(name));
        EXPECT_FALSE(InUpdate(name));
    }
    const auto deinstalled = Deinstalled();
    EXPECT_EQ(std::find(deinstalled.begin(), deinstalled.end(), program.file("notes.txt.cab")), deinstalled.end());
}

// A press on the cancel button while the cabinets arrive (a progress handler that lets messages run) ends
// the run before the unpack, and takes the cabinets with it.
TEST_F(UpdateRun, ACancelAfterTheDownloadLeavesNoCabinet) {
    OfferFile("news.xml", "<news/>");
    OfferFile("notes.txt", "notes");
    ASSERT_TRUE(client->Internet.OpenSession());
    ASSERT_TRUE(client->Internet.ReceiveUpdateList());
    client->Internet.OnProgress = [&](server::TInternet*, std::int32_t) { run().btnCancelClick(); };
    EXPECT_FALSE(run().RunUpdate(false, ""));
    client->Internet.CloseSession();
    EXPECT_EQ(Requested(), (std::vector<std::string>{"news.xml.cab", "notes.txt.cab"}));
    EXPECT_TRUE(std::filesystem::is_empty(program.path() / "Update"));
    EXPECT_FALSE(InProgram("news.xml"));
}

TEST_F(UpdateRun, ProgressAndPicture) {
    run().DownloadProgress(nullptr, 150);
    run().DownloadProgress(nullptr, -3);
    run().DownloadProgress(nullptr, 42);
    EXPECT_EQ(window.Progress, (std::vector<int>{100, 0, 42}));
    EXPECT_EQ(run().Caption(), "Tervio-Client Update");

    run().FormCreate();  // no picture named: the window keeps its own
    client->Settings.BitmapForUpdateForm = "update.jpg";
    run().FormCreate();  // named, but not there
    EXPECT_EQ(window.Picture, "");
    program.write("update.jpg", "picture");
    run().FormCreate();
    EXPECT_EQ(window.Picture, program.file("update.jpg"));
}

// --- Scanner software ---------------------------------------------------------------------------------

namespace {

struct LoadCase {
    const char* what;
    bool klicker;
    const char* version;  // what the fake's version read answers
    const char* load;     // how its load ends
    // Expected:
    const char* calls;    // the loader's calls after Comport, IrDADevice and Filename
    bool updateScanner;   // FUpdateScanner afterwards
    bool cleared;         // the scanner was cleared after the update
    const char* logTitle;
    const char* logText;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.what; }

class ScannerLoad : public UpdateRun, public ::testing::WithParamInterface<LoadCase> {};

}  // namespace

TEST_P(ScannerLoad, LoadsThroughThePluginAndJudgesItsReports) {
    const LoadCase& c = GetParam();
    device.Software = c.klicker ? "LBBV2000" : "KPV21000";
    ScannerFound(c.klicker);
    InstallFakeLoadDll("LOADDLL.SO");
    FakeLoadDllScript script(c.version, c.load);
    const std::string file = c.klicker ? "LBBV3000.hex" : "KPV21100.S32";
    OfferFile(file, "S0 new software");
    const int clearsBefore = device.Clears;

    CheckBoth();

    const std::string expected = "Comport 12\nIrDADevice " + std::string(c.klicker ? "4" : "5") + "\nFilename " +
                                 Update(file) + "\n" + c.calls;
    EXPECT_EQ(script.Calls(), expected);
    EXPECT_EQ(client->FUpdateScanner, c.updateScanner);
    EXPECT_EQ(device.Clears - clearsBefore, c.cleared ? 1 : 0);
    EXPECT_FALSE(InUpdate(file));  // deleted whatever the load gave
    if (*c.logTitle) {
        EXPECT_TRUE(Logged(c.logTitle)) << ::testing::PrintToString(LogTitles());
        if (*c.logText) {
            EXPECT_EQ(LogText(c.logTitle), c.logText);
        }
    }
    const bool warned = std::string(c.calls).find("StartLoad") != std::string::npos;
    ASSERT_EQ(ui.Boxes.size(), warned ? 1u : 0u);
    if (warned) {
        EXPECT_EQ(ui.Boxes[0].Kind, BoxKind::Warning);
        EXPECT_NE(ui.Boxes[0].Text.find(c.klicker ? "USB Anschluss" : "Basisstation"), std::string::npos);
        EXPECT_NE(ui.Boxes[0].Text.find("aktualisiert.\n\rBitte"), std::string::npos);
    }
    // Every load that did not end well lowers FUpdateScanner, and the update ends as a failure.
    EXPECT_EQ(ui.LastStatus(), c.updateScanner ? "Das Update ist beendet" : "Das Update ist fehlgeschlagen");
    EXPECT_EQ(Logged("Update failed"), !c.updateScanner);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, ScannerLoad,
    ::testing::Values(
        LoadCase{"cradle_loaded", false, "os", "ok", "ShowSoftwareVersion\nStopLoad\nStartLoad\nStopLoad\n", true, true,
                 "", ""},
        // A terminal that tells its ROM version only is not loaded, after the whole wait for the version.
        LoadCase{"cradle_rom_only", false, "rom", "ok", "ShowSoftwareVersion\nStopLoad\n", false, false, "", ""},
        LoadCase{"cradle_read_error", false, "error", "ok", "ShowSoftwareVersion\nStopLoad\n", false, false,
                 "LoadDll OS Read Status Error", "30"},
        LoadCase{"cradle_load_error", false, "os", "error:200", "ShowSoftwareVersion\nStopLoad\nStartLoad\nStopLoad\n",
                 false, true, "LoadDll Download Status Error", "200"},
        LoadCase{"cradle_load_never_ends", false, "os", "never",
                 "ShowSoftwareVersion\nStopLoad\nStartLoad\nStopLoad\n", false, true, "LoadDll timeout", ""},
        LoadCase{"klicker_loaded", true, "silent", "ok", "StartLoad\nStopLoad\n", true, true, "", ""}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.what); });

TEST_F(UpdateRun, TheWaitsOfALoadRunOnTheClock) {
    device.Software = "KPV21000";
    ScannerFound();
    InstallFakeLoadDll();
    {
        FakeLoadDllScript script("rom", "ok");
        OfferFile("KPV21100.S32", "S0 software");
        const auto before = clock.SleptMilliseconds();
        CheckBoth();
        // About ten seconds for the version, then the pause after stopping it; the rest is the scanner's
        // pacing while its records are counted.
        const auto slept = clock.SleptMilliseconds() - before;
        EXPECT_GE(slept, 100 * 100 + 100);
        EXPECT_LE(slept, 100 * 100 + 100 + 5000);
    }
    {
        FakeLoadDllScript script("os", "never");
        client->FUpdateScanner = true;
        const auto before = clock.SleptMilliseconds();
        CheckBoth();
        const auto slept = clock.SleptMilliseconds() - before;
        // The bound of thirty minutes, the pauses after the stops and before the clearing, and the scanner's
        // pacing.
        EXPECT_GE(slept, 30 * 60 * 1000 + 100 + 2000 + 2000);
        EXPECT_LE(slept, 30 * 60 * 1000 + 100 + 2000 + 2000 + 10000);
        EXPECT_NE(LogText("LoadDll timeout").find("30 minutes"), std::string::npos);
    }
}

// The bound is thirty minutes on the clock, however long the window takes to let its messages run.
TEST_F(UpdateRun, TheBoundOfALoadCountsTheTimeMessagesTake) {
    device.Software = "KPV21000";
    ScannerFound();
    InstallFakeLoadDll();
    FakeLoadDllScript script("os", "never");
    OfferFile("KPV21100.S32", "S0 software");
    std::int64_t loadStarted = -1, loadEnded = -1;
    clock.OnProcessMessages = [&] {
        if (!run().FLoadDll) return;
        if (run().FLoadMode == 0 && loadStarted < 0) loadStarted = clock.MonotonicMs();
        loadEnded = clock.MonotonicMs();
        clock.Advance(990);
    };
    CheckBoth();
    EXPECT_TRUE(Logged("LoadDll timeout"));
    ASSERT_GE(loadStarted, 0);
    EXPECT_LE(loadEnded - loadStarted, 30 * 60 * 1000 + 1000);
}

// Software goes only into a scanner whose records are all read: with records on it nothing is loaded or
// cleared, and the records stay for the next send.
TEST_F(UpdateRun, AScannerHoldingRecordsIsNotLoaded) {
    device.Software = "KPV21000";
    ScannerFound();
    device.Records.resize(3);
    InstallFakeLoadDll();
    FakeLoadDllScript script;
    OfferFile("KPV21100.S32", "S0 software");
    CheckBoth();
    EXPECT_EQ(script.Calls(), "");
    EXPECT_EQ(device.Records.size(), 3u);
    EXPECT_EQ(device.Clears, 0);
    EXPECT_TRUE(client->FUpdateScanner);
    EXPECT_NE(LogText("Scanner Update skipped").find("3 records"), std::string::npos);
    EXPECT_FALSE(InUpdate("KPV21100.S32"));
    EXPECT_EQ(ui.LastStatus(), "Das Update ist fehlgeschlagen");
    EXPECT_NE(LogText("Update failed").find("KPV21100.S32"), std::string::npos);

    // A scanner that does not answer at all is not loaded either.
    line.FailWrites = 1000;
    client->lfLogFile.Clear();
    CheckBoth();
    EXPECT_EQ(script.Calls(), "");
    EXPECT_NE(LogText("Scanner Update skipped").find("counted"), std::string::npos) << LogText("Scanner Update skipped");
}

TEST_F(UpdateRun, ScannerSoftwareThatCannotBeLoadedIsStillDeleted) {
    device.Software = "KPV21000";
    ScannerFound();
    OfferFile("KPV21100.S32", "S0 software");
    const struct {
        const char* what;
        const char* port;
        bool plugin;
        const char* logTitle;
        std::string logText;
        bool updateScanner;
    } cases[] = {
        {"no loader", "COM12", false, "Update Window", "File: " + program.folder() + "Loaddll.so not found.", true},
        {"no port number", "COM", true, "string to integer failded", "could not get port number", true},
        {"port the loader refuses", "COM0", true, "LoadDll error", "Comport: no such port", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(program.file("Loaddll.so"));
        if (c.plugin) InstallFakeLoadDll();
        FakeLoadDllScript script;
        client->Scanner.SetPort(c.port);
        client->lfLogFile.Clear();
        ui.Boxes.clear();
        CheckBoth();
        EXPECT_EQ(LogText(c.logTitle), c.logText);
        EXPECT_EQ(client->FUpdateScanner, c.updateScanner);
        EXPECT_FALSE(InUpdate("KPV21100.S32"));
        EXPECT_EQ(device.Clears, 0);
        EXPECT_EQ(script.Calls().find("StartLoad"), std::string::npos);
        EXPECT_EQ(ui.LastStatus(), "Das Update ist fehlgeschlagen");
        EXPECT_TRUE(Logged("Update failed"));
        // Only an error of the loader itself is shown, in the plain box.
        if (std::string(c.logTitle) == "LoadDll error") {
            ASSERT_EQ(ui.Boxes.size(), 1u);
            EXPECT_EQ(ui.Boxes[0].Kind, BoxKind::Plain);
            EXPECT_FALSE(ui.Boxes[0].OwnButtons);
            EXPECT_EQ(ui.Boxes[0].Text, "Beim laden der neuen Scanner Software ist ein Fehler aufgetreten.");
        } else {
            EXPECT_TRUE(ui.Boxes.empty());
        }
    }
}

// A failed backup copy or move is logged and the run goes on; a file whose move failed stays for the
// launcher.
TEST_F(UpdateRun, FailedCopiesAndMovesAreLoggedAndTheRunGoesOn) {
    OfferFile("x.dat", "[x]\r\n");
    OfferFile("news.xml", "<news/>");
    const std::string target = program.file("news.xml");
    const std::string backup = program.file("Backup/x.dat.bak");
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        return op == platform::fs::FileOp::Write && (path == target || path == backup);
    });
    CheckBoth();
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(LogText("cp failded"), "copy of file " + Update("x.dat") + " to " + program.file("Backup/x.dat.bak") +
                                         " failed");
    EXPECT_TRUE(InProgram("x.dat"));
    EXPECT_EQ(LogText("mv failed"), "move of file " + Update("news.xml") + " to " + target + " failed");
    EXPECT_TRUE(InUpdate("news.xml"));
    // Both entered whatever the copy and the move gave.
    const auto deinstalled = Deinstalled();
    for (const std::string& path : {program.file("Backup/x.dat.bak"), target})
        EXPECT_NE(std::find(deinstalled.begin(), deinstalled.end(), path), deinstalled.end()) << path;
}

// A signed file whose move failed keeps its signature beside it in the update folder, so that the launcher
// can still judge and install the two together; alone in the program folder, the signature would belong to
// the old file.
TEST_F(UpdateRun, ASignatureStaysWithAFileWhoseMoveFailed) {
    const std::string launcher = "#!/bin/sh\nexit 0\n";
    Offer("Tervio-Launcher", {{"Tervio-Launcher", launcher}, Signed("Tervio-Launcher", launcher)});
    const std::string target = program.file("Tervio-Launcher");
    platform::fs::SetFaultInjector(
        [&](platform::fs::FileOp op, const std::string& path) { return op == platform::fs::FileOp::Write && path == target; });
    CheckBoth();
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(LogText("mv failed"), "move of file " + Update("Tervio-Launcher") + " to " + target + " failed");
    EXPECT_TRUE(InUpdate("Tervio-Launcher"));
    EXPECT_TRUE(InUpdate("Tervio-Launcher.p7s"));
    EXPECT_FALSE(InProgram("Tervio-Launcher.p7s"));
}

TEST_F(UpdateRun, ScannerFileStepsThatFailAreLogged) {
    device.Software = "KPV21000";
    ScannerFound();
    // The scanner file never arrives whole: its CRC is not the listed one.
    Offer("KPV21100.S32", {{"KPV21100.S32", "S0 software"}}, 1);
    CheckBoth();
    EXPECT_EQ(LogText("file exists failed"), "can not find KPV21100.S32");
    EXPECT_EQ(ui.LastStatus(), "Das Update ist fehlgeschlagen");

    list.clear();
    OfferFile("KPV21100.S32", "S0 software");
    const std::string file = Update("KPV21100.S32");
    platform::fs::SetFaultInjector(
        [&](platform::fs::FileOp op, const std::string& path) { return op == platform::fs::FileOp::Delete && path == file; });
    CheckBoth();
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(LogText("delete file failed"), "could not delete KPV21100.S32");
    EXPECT_TRUE(InUpdate("KPV21100.S32"));
}
