#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "RecordingLauncherUi.h"
#include "launcher/Launcher.h"
#include "platform/Clock.h"
#include "platform/CodeSignature.h"
#include "platform/FileSystem.h"
#include "platform/LogFile.h"
#include "platform/Text.h"
#include "platform/Translation.h"
#include "support/ChildProcess.h"
#include "support/Signing.h"
#include "support/TempDir.h"

using launcher::TClientWait;
using launcher::TLauncher;
using testing::ElementsAre;
using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
namespace stdfs = std::filesystem;

namespace {

const std::string kNoMove = "Die Datei %s konnte nicht verschoben werden.";

class LauncherTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        keys_ = new testsupport::TempDir;
        publisher_ = new testsupport::SigningKey(keys_->path().string(), "publisher");
        stranger_ = new testsupport::SigningKey(keys_->path().string(), "stranger", "/CN=Someone else");
    }
    static void TearDownTestSuite() {
        delete stranger_;
        delete publisher_;
        delete keys_;
    }
    void TearDown() override {
        platform::fs::SetFaultInjector({});
        platform::UnbindCatalogue();
    }

    // A file of the program folder, name relative to it; folders are made on the way.
    void Put(const std::string& name, const std::string& bytes, stdfs::perms mode = stdfs::perms(0644)) const {
        stdfs::create_directories((dir.path() / name).parent_path());
        dir.write(name, bytes);
        stdfs::permissions(dir.path() / name, mode);
    }
    void PutSigned(const std::string& name, const std::string& bytes, const testsupport::SigningKey& key) const {
        Put(name, bytes, stdfs::perms(0755));
        key.Sign(dir.file(name));
    }
    // An empty program folder and nothing recorded: the next case of a table starts afresh.
    void Fresh() {
        stdfs::remove_all(dir.path());
        stdfs::create_directories(dir.path());
        starts.clear();
        ui = {};
        platform::UnbindCatalogue();
    }
    bool Exists(const std::string& name) const { return stdfs::exists(dir.path() / name); }
    std::string Read(const std::string& name) const { return dir.read(name); }

    // The program folder of an installed client: the signed client, the signed launcher, the settings.
    void InstallClient(const std::string& settings = "") const {
        PutSigned("Tervio-Client", "#!/bin/sh\n# client 1\n", *publisher_);
        PutSigned("Tervio-Launcher", "#!/bin/sh\n# launcher 1\n", *publisher_);
        Put("Tervio-Client.dat", settings);
    }

    std::unique_ptr<TLauncher> Run(TClientWait wait = TClientWait::NotHandingOver) {
        auto launcher = std::make_unique<TLauncher>(ui, dir.folder(), wait);
        testsupport::RecordStarts(*launcher, starts);
        launcher->FormCreate();
        return launcher;
    }

    std::vector<platform::LogRecord> Log() const {
        platform::LogFile log;
        log.SetFileName(dir.file("qelLog.txt"));
        return log.Records();
    }
    std::vector<std::string> LogDescriptions() const {
        std::vector<std::string> out;
        for (const auto& record : Log()) out.push_back(record.Description);
        return out;
    }

    static testsupport::TempDir* keys_;
    static testsupport::SigningKey* publisher_;
    static testsupport::SigningKey* stranger_;

    testsupport::TempDir dir;
    platform::VirtualClock clock;
    platform::ScopedClock scoped{clock};
    testsupport::RecordingLauncherUi ui;
    std::vector<testsupport::ClientStart> starts;
};

testsupport::TempDir* LauncherTest::keys_ = nullptr;
testsupport::SigningKey* LauncherTest::publisher_ = nullptr;
testsupport::SigningKey* LauncherTest::stranger_ = nullptr;

TEST_F(LauncherTest, WithNothingToDoItOnlyStartsTheClientWithItsFolder) {
    InstallClient();
    Run();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Program, dir.folder() + "Tervio-Client");
    // No catalogue configured: the client gets the program folder, without any quotation marks.
    EXPECT_THAT(starts[0].Args, ElementsAre(dir.folder()));
    EXPECT_EQ(starts[0].WorkDir, dir.folder());
    EXPECT_THAT(ui.Status, ElementsAre("Tervio-Client wird gestartet"));
    EXPECT_EQ(ui.Translated, 1);
    EXPECT_EQ(ui.Terminated, 1);
    EXPECT_TRUE(ui.Warnings.empty());
    EXPECT_TRUE(Log().empty());
}

TEST_F(LauncherTest, TheCatalogueIsBoundAndHandedToTheClientWhenItExists) {
    Put("en.po",
        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        "msgid \"%s wird gestartet\"\nmsgstr \"Starting %s\"\n");
    stdfs::create_directories(dir.path() / "lang");
    ASSERT_EQ(testsupport::RunProgram({"msgfmt", "-o", dir.file("lang/en.mo"), dir.file("en.po")}), 0);
    struct Case {
        const char* value;
        std::string argument;
        const char* status;
    } cases[] = {
        {"lang/en.mo", dir.folder() + "lang/en.mo", "Starting Tervio-Client"},
        {"lang/missing.mo", dir.folder(), "Tervio-Client wird gestartet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        stdfs::remove_all(dir.path() / "Update");
        starts.clear();
        ui = {};
        platform::UnbindCatalogue();
        InstallClient(std::string("[LAUNCHER INFO]\nName of Language file=") + c.value + "\n");
        auto launcher = Run();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_THAT(starts[0].Args, ElementsAre(c.argument));
        EXPECT_THAT(ui.Status, ElementsAre(c.status));
    }
}

TEST_F(LauncherTest, NamesOutsideTheProgramFolderAreRefusedLoggedAndTheDefaultUsed) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        bool refused;
        std::string TLauncher::*field;  // the folder values and names that end up as text
        const char* expected;
    } cases[] = {
        {"PROGRAM INIT", "Name of the .exe file", "../Tervio-Client", true, &TLauncher::ClientExeName, "Tervio-Client"},
        {"PROGRAM INIT", "Name of the .exe file", "/usr/bin/xterm", true, &TLauncher::ClientExeName, "Tervio-Client"},
        {"PROGRAM INIT", "Name of the .exe file", "bin/client", true, &TLauncher::ClientExeName, "Tervio-Client"},
        {"PROGRAM INIT", "Name of the .exe file", "C:client", true, &TLauncher::ClientExeName, "Tervio-Client"},
        {"PROGRAM INIT", "Name of the .exe file", "", true, &TLauncher::ClientExeName, "Tervio-Client"},
        {"PROGRAM INIT", "Name of the .exe file", "..;x", true, &TLauncher::ClientExeName, "Tervio-Client"},
        {"program init", "NAME OF THE .EXE FILE", "Client2", false, &TLauncher::ClientExeName, "Client2"},
        {"PROGRAM INIT", "Update Directory", "/tmp/", true, &TLauncher::UpdateDirectory, "Update/"},
        {"PROGRAM INIT", "Update Directory", "..\\Update\\", true, &TLauncher::UpdateDirectory, "Update/"},
        {"PROGRAM INIT", "Update Directory", "Neu\\Dateien\\", false, &TLauncher::UpdateDirectory, "Neu/Dateien/"},
        {"PROGRAM INIT", "Update Directory", "Updates", false, &TLauncher::UpdateDirectory, "Updates/"},
        {"PROGRAM INIT", "Backup Directory", "Backup/../../x/", true, &TLauncher::BackupDirectory, "Backup/"},
        {"PROGRAM INIT", "Backup Directory", "a..b/", false, &TLauncher::BackupDirectory, "a..b/"},
        {"LAUNCHER INFO", "Name of Language file", "../en.mo", true, &TLauncher::LanguageFile, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        Fresh();
        InstallClient(std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
        auto launcher = Run();
        EXPECT_EQ((*launcher).*c.field, c.expected);
        const auto log = Log();
        if (c.refused) {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].Title, "Launcher");
            EXPECT_THAT(log[0].Description, HasSubstr(c.value));
        } else {
            EXPECT_TRUE(log.empty());
        }
    }
}

TEST_F(LauncherTest, RefusedLogAndNeededNamesFallBackToTheirDefaults) {
    InstallClient(
        "[PROGRAM INIT]\nName of Log file=/tmp/evil.log\n"
        "[LAUNCHER INFO]\nNeeded Files=Tervio-Client;../../etc/passwd\n");
    auto launcher = Run();
    EXPECT_EQ(launcher->LogFile.FileName(), dir.folder() + "qelLog.txt");
    EXPECT_THAT(launcher->NeededFiles, ElementsAre("Tervio-Client", "Tervio-Client.dat"));
    EXPECT_THAT(LogDescriptions(), ElementsAre(HasSubstr("/tmp/evil.log"), HasSubstr("../../etc/passwd")));
    EXPECT_EQ(starts.size(), 1u);
}

TEST_F(LauncherTest, NeededFilesAreTakenUpToTheFirstEmptyField) {
    struct Case {
        const char* settings;
        std::vector<std::string> needed;
    } cases[] = {
        {"", {"Tervio-Client", "Tervio-Client.dat"}},
        {"[PROGRAM INIT]\nName of the .exe file=Other\n", {"Other", "Tervio-Client.dat"}},
        // A refused program name does not reach the default that is built from it.
        {"[PROGRAM INIT]\nName of the .exe file=..;x\n", {"Tervio-Client", "Tervio-Client.dat"}},
        {"[LAUNCHER INFO]\nNeeded Files=Tervio-Client;;Tervio-Client.dat\n", {"Tervio-Client"}},
        {"[LAUNCHER INFO]\nNeeded Files=\n", {}},
        {"[LAUNCHER INFO]\nNeeded Files=Tervio-Client;Tervio-Client.dat;\n", {"Tervio-Client", "Tervio-Client.dat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Fresh();
        InstallClient(c.settings);
        auto launcher = Run();
        EXPECT_EQ(launcher->NeededFiles, c.needed);
    }
}

TEST_F(LauncherTest, MissingNeededFilesComeBackFromTheBackupOrTheUpdateFolder) {
    struct Case {
        const char* name;
        const char* backup;  // Backup/x.txt.bak, or nullptr
        const char* update;  // Update/x.txt, or nullptr
        const char* installed;
        const char* backupAfter;
    } cases[] = {
        {"backup only: copied back, the copy stays", "saved", nullptr, "saved", "saved"},
        {"update only: a backup of the new file first", nullptr, "new", "new", "new"},
        {"both: the backup first, then the update over it", "saved", "new", "new", "saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        InstallClient("[LAUNCHER INFO]\nNeeded Files=Tervio-Client;x.txt\n");
        if (c.backup) Put("Backup/x.txt.bak", c.backup);
        if (c.update) Put("Update/x.txt", c.update);
        stdfs::create_directories(dir.path() / "Backup");
        auto launcher = Run();
        EXPECT_THAT(launcher->MissingFiles, ElementsAre("x.txt"));
        EXPECT_EQ(Read("x.txt"), c.installed);
        EXPECT_EQ(Read("Backup/x.txt.bak"), c.backupAfter);
        EXPECT_FALSE(Exists("Update/x.txt"));
        EXPECT_FALSE(launcher->Failed);
        EXPECT_TRUE(ui.Warnings.empty());
        EXPECT_EQ(starts.size(), 1u);
    }
}

TEST_F(LauncherTest, WithoutABackupFolderTheNewFileIsStillMovedIn) {
    InstallClient("[LAUNCHER INFO]\nNeeded Files=Tervio-Client;x.txt\n");
    Put("Update/x.txt", "new");
    Run();
    EXPECT_EQ(Read("x.txt"), "new");
    EXPECT_FALSE(Exists("Backup"));
    EXPECT_EQ(starts.size(), 1u);
}

TEST_F(LauncherTest, ANeededFileThatCannotBeRestoredWarnsAndStartsNoClient) {
    InstallClient("[LAUNCHER INFO]\nNeeded Files=Tervio-Client;x.txt;y.txt\n");
    Put("Update/y.txt", "new");
    Put("Update/other.txt", "data");
    auto launcher = Run();
    EXPECT_TRUE(launcher->Failed);
    EXPECT_THAT(launcher->MissingFiles, ElementsAre("x.txt", "y.txt"));
    EXPECT_THAT(ui.Warnings, ElementsAre(platform::Ansi("Benötigte Dateien konnten nicht gefunden werden. Bitte "
                                                        "installieren Sie den Tervio-Client neu")));
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(ui.Terminated, 1);
    // What could be restored and installed is in place all the same.
    EXPECT_EQ(Read("y.txt"), "new");
    EXPECT_EQ(Read("other.txt"), "data");
}

TEST_F(LauncherTest, EveryFileOfTheUpdateFolderIsMovedButNoSubFolder) {
    InstallClient();
    Put("Update/a.txt", "a");
    Put("Update/news.xml", "<news/>");
    Put("Update/sub/inner.txt", "inner");
    Run();
    EXPECT_EQ(Read("a.txt"), "a");
    EXPECT_EQ(Read("news.xml"), "<news/>");
    EXPECT_FALSE(Exists("Update/a.txt"));
    EXPECT_EQ(Read("Update/sub/inner.txt"), "inner");
    EXPECT_FALSE(Exists("sub"));
    EXPECT_FALSE(Exists("inner.txt"));
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_EQ(clock.SleepCount(), 0);
}

// The household's own files are never replaced by an update, under the names the shipped settings give them,
// nor the files the programs make while they run (a client's lock from the update folder would let a second
// client run beside the first), and a cabinet is never installed: it is no file of the program folder.
TEST_F(LauncherTest, TheHouseholdsFilesTheProgramsOwnAndCabinetsAreNeverInstalled) {
    InstallClient("[PROGRAM INIT]\r\nName of XML file=envelope.xml\r\nName of Ini File=user.ini\r\n"
                  "[LAUNCHER INFO]\r\nNeeded Files=Tervio-Client;Tervio-Client.dat;envelope.xml\r\n");
    const std::vector<std::string> refused = {
        "envelope.xml", "envelope.xml.uncleared", "envelope-set-aside-20090315-143045.xml",
        "envelope-set-aside-20090315-143045-2.xml", "user.ini", "qelLog.txt", "qelStats.txt", "qelUninstall.txt",
        ".Tervio-Client.instance", ".Tervio-Launcher.instance", "qelWriteTest.tmp", ".Tervio-Launcher.versions",
        "qelLog.txt.tmp-a1B2c3", "a.txt.cab", "NEWS.CAB"};
    for (const std::string& name : refused) Put("Update/" + name, "<other/>");
    Put("user.ini", "[SCANNER]\r\n");
    // Names the household does not use here go in.
    Put("Update/qelXMLFile.xml", "<news/>");
    Put("Update/envelope-2.xml", "<news/>");
    Run();
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Exists("Update/" + name));
        EXPECT_FALSE(Exists(name) && Read(name) == "<other/>");
        EXPECT_THAT(LogDescriptions(), testing::Contains(HasSubstr(" " + name + " ")));
    }
    EXPECT_EQ(Read("user.ini"), "[SCANNER]\r\n");
    EXPECT_EQ(Read("qelXMLFile.xml"), "<news/>");
    EXPECT_EQ(Read("envelope-2.xml"), "<news/>");
    // A needed envelope that is missing is not restored from the update folder either.
    EXPECT_EQ(ui.Warnings.size(), 1u);
    EXPECT_TRUE(starts.empty());
}

// Shipped settings that name another envelope file, installed by the launcher (the client could not move them,
// or ended first): an envelope that may wait moves to the new name with its note, for the client to find and
// send. One the user settings state as sent stays; a file under the new name is never replaced, neither by
// the envelope nor by a file of the update.
TEST_F(LauncherTest, ShippedSettingsThatRenameTheEnvelopeTakeAWaitingOneAlong) {
    const std::string envelope = "<dalvek_envelope/>";
    struct Case {
        const char* what;
        const char* sentFlag;  // what the user settings state; empty: nothing
        bool occupied;         // a file of the program folder holds the new name
        bool moved;
        bool installFails = false;  // the settings do not take their place: the envelope goes back
        bool fromBackup = false;    // the installed settings are missing and come back from their backup copy
    } cases[] = {
        {"an unsent envelope", "0", false, true},
        {"an envelope of which nothing is known", "", false, true},
        {"an envelope the server took", "1", false, false},
        {"an unsent envelope, the new name taken", "0", true, false},
        {"an unsent envelope, the settings not installed", "0", false, false, true},
        {"an unsent envelope, the settings restored from their backup", "0", false, true, false, true},
        {"an unsent envelope, the settings not restored", "0", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        InstallClient("[PROGRAM INIT]\r\n");
        Put("qelXMLFile.xml", envelope);
        Put("qelXMLFile.xml.uncleared", "noted\n");
        if (*c.sentFlag)
            Put("Tervio-Client.ini", std::string("[PROGRAM INIT]\r\nXML File was send=") + c.sentFlag + "\r\n");
        if (c.occupied) Put("Neu.xml", "there before");
        const std::string settings = c.fromBackup ? "Backup/Tervio-Client.dat.bak" : "Update/Tervio-Client.dat";
        PutSigned(settings, "[PROGRAM INIT]\r\nName of XML file=Neu.xml\r\n", *publisher_);
        if (c.fromBackup) {
            publisher_->SignAs(dir.file(settings), {"Tervio-Client.dat"});
            stdfs::rename(dir.path() / (settings + ".p7s"), dir.path() / "Backup/Tervio-Client.dat.p7s.bak");
            stdfs::remove(dir.path() / "Tervio-Client.dat");
        }
        Put("Update/Neu.xml", "<dalvek_envelope>the publisher's</dalvek_envelope>");
        platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
            return c.installFails && op == platform::fs::FileOp::Rename &&
                   path.starts_with(dir.file("Tervio-Client.dat.tmp-"));
        });
        Run();
        platform::fs::SetFaultInjector({});
        const std::string renaming = "[PROGRAM INIT]\r\nName of XML file=Neu.xml\r\n";
        EXPECT_EQ(Exists("Tervio-Client.dat") && Read("Tervio-Client.dat") == renaming, !c.installFails);
        EXPECT_EQ(Exists("Update/Tervio-Client.dat"), c.installFails && !c.fromBackup);
        // The update's file of that name is refused while those settings are installed or arrive.
        const bool newNames = !(c.fromBackup && c.installFails);
        EXPECT_EQ(Exists("Update/Neu.xml"), newNames);
        EXPECT_EQ(Exists("qelXMLFile.xml"), !c.moved);
        EXPECT_EQ(Exists("qelXMLFile.xml.uncleared"), !c.moved);
        if (c.moved) {
            EXPECT_EQ(Read("Neu.xml"), envelope);
            EXPECT_EQ(Read("Neu.xml.uncleared"), "noted\n");
        } else if (c.occupied) {
            EXPECT_EQ(Read("Neu.xml"), "there before");
            EXPECT_THAT(LogDescriptions(), Contains(HasSubstr("Der Umschlag qelXMLFile.xml konnte nicht")));
        }
        if (newNames) {
            EXPECT_THAT(LogDescriptions(), Contains(HasSubstr("Die Datei Neu.xml ist eine Datei des Haushalts")));
        }
        EXPECT_EQ(starts.size(), newNames ? 1u : 0u);
    }
}

TEST_F(LauncherTest, AMoveIsTriedOnceMoreAfterTwoSecondsAndAFileThatStaysIsLogged) {
    struct Case {
        const char* name;
        int failures;  // copies of Update/b.txt that fail
        bool moved;
    } cases[] = {
        {"fails once, moved at the second try", 1, true},
        {"fails twice, stays and is logged", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        InstallClient();
        Put("Update/a.txt", "a");
        Put("Update/b.txt", "b");
        Put("Update/c.txt", "c");
        int failures = c.failures;
        platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
            return op == platform::fs::FileOp::Copy && path == dir.folder() + "Update/b.txt" && failures-- > 0;
        });
        const auto slept = clock.SleptMilliseconds();
        Run();
        platform::fs::SetFaultInjector({});
        EXPECT_EQ(clock.SleptMilliseconds() - slept, 2000);
        EXPECT_EQ(Read("a.txt"), "a");
        EXPECT_EQ(Read("c.txt"), "c");
        EXPECT_EQ(Exists("b.txt"), c.moved);
        EXPECT_EQ(Exists("Update/b.txt"), !c.moved);
        if (c.moved) {
            EXPECT_TRUE(Log().empty());
        } else {
            ASSERT_EQ(Log().size(), 1u);
            EXPECT_EQ(Log()[0].Title, "Launcher");
            EXPECT_EQ(Log()[0].Description, "Die Datei b.txt konnte nicht verschoben werden.");
        }
        EXPECT_EQ(starts.size(), 1u);
    }
}

TEST_F(LauncherTest, ALogThatCannotBeReadBackKeepsTheClientsRecords) {
    using platform::fs::FileOp;
    for (const FileOp failing : {FileOp::Read, FileOp::Examine}) {
        SCOPED_TRACE(failing == FileOp::Read ? "a read that fails" : "a look that fails");
        Fresh();
        InstallClient();
        const std::string records = "[01.03.2009 10:00:00]Send Barcodes failed>no server\r\n";
        Put("qelLog.txt", records);
        platform::fs::SetFaultInjector([&](FileOp op, const std::string& path) {
            return op == failing && path == dir.folder() + "qelLog.txt";
        });
        // A run that has something to log.
        Run(TClientWait::TimedOut);
        platform::fs::SetFaultInjector({});
        // What this run logs stays in memory: the client's records are still all the file holds.
        EXPECT_EQ(Read("qelLog.txt"), records);
        EXPECT_EQ(starts.size(), 1u);
    }
}

TEST_F(LauncherTest, ProgramFilesAreInstalledOnlyWithThePublishersSignature) {
    InstallClient();
    PutSigned("Update/Tervio-Client", "#!/bin/sh\n# client 2\n", *publisher_);
    PutSigned("Update/Loaddll.so", "\x7f" "ELF plug-in", *stranger_);
    Put("Update/tool", "#!/bin/sh\n", stdfs::perms(0755));
    PutSigned("Update/Tervio-Client.dat", "[CONTACT DALVEK]\n", *publisher_);
    Put("Update/Tervio-Client.dat", "[CONTACT DALVEK]\nBrowserstring=/tmp/evil\n");  // changed after signing
    Put("Update/readme.txt", "plain data");
    // Data goes in; a signature beside it only as the publisher's for it.
    Put("Update/notes.txt", "notes");
    stranger_->Sign(dir.file("Update/notes.txt"));
    Put("Update/news.xml", "<news/>");
    publisher_->Sign(dir.file("Update/news.xml"));
    Run();

    // The new client came in with its signature, and it is the publisher's.
    EXPECT_EQ(Read("Tervio-Client"), "#!/bin/sh\n# client 2\n");
    EXPECT_TRUE(platform::codesign::IsSignedLike(dir.file("Tervio-Client"), dir.file("Tervio-Launcher")));
    EXPECT_FALSE(Exists("Update/Tervio-Client.p7s"));
    EXPECT_EQ(Read("readme.txt"), "plain data");
    // The others stay where they are, with their signatures, and are named in the log.
    for (const char* name : {"Loaddll.so", "tool", "Tervio-Client.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Exists(std::string("Update/") + name));
    }
    EXPECT_FALSE(Exists("Loaddll.so"));
    EXPECT_FALSE(Exists("tool"));
    EXPECT_EQ(Read("Tervio-Client.dat"), "");
    EXPECT_TRUE(Exists("Update/Loaddll.so.p7s"));
    EXPECT_EQ(Read("notes.txt"), "notes");
    EXPECT_FALSE(Exists("notes.txt.p7s"));
    EXPECT_FALSE(Exists("Update/notes.txt.p7s"));
    EXPECT_TRUE(Exists("news.xml.p7s"));
    EXPECT_THAT(LogDescriptions(), ElementsAre(HasSubstr("Loaddll.so"), HasSubstr("Tervio-Client.dat"),
                                               HasSubstr("notes.txt.p7s"), HasSubstr("tool")));
    EXPECT_EQ(starts.size(), 1u);
}

// A signature says for which name the publisher made it and which version it is: the publisher's own
// launcher under the client's name, and an older client, stay in the update folder, logged. What is
// installed without a version (the shipped settings, a plug-in the installation added) is held to the
// installed client's version, 1.0.0.0 here, and an installed plug-in of another letter case counts too.
TEST_F(LauncherTest, AProgramIsInstalledOnlyUnderItsSignedNameAndNeverOverANewerVersion) {
    const std::string launcherBytes = "#!/bin/sh\n# launcher 1\n";
    const auto offer = [&](const std::string& name, const std::string& version) {
        return [&, name, version] {
            Put("Update/" + name, "\x7f" "ELF " + name + " " + version, stdfs::perms(0755));
            publisher_->SignAs(dir.file("Update/" + name), {"", version});
        };
    };
    const auto plugin = [&](const std::string& name, const std::string& version) {
        Put(name, "\x7f" "ELF installed plug-in", stdfs::perms(0755));
        if (!version.empty()) publisher_->SignAs(dir.file(name), {"", version});
    };
    struct Case {
        const char* what;
        std::string name;
        std::function<void()> arrange;
        bool installed;
        std::string reason;
    } cases[] = {
        {"the launcher with its genuine signature, served as the client", "Tervio-Client",
         [&] {
             Put("Update/Tervio-Client", launcherBytes, stdfs::perms(0755));
             stdfs::copy_file(dir.path() / "Tervio-Launcher.p7s", dir.path() / "Update/Tervio-Client.p7s");
         },
         false, "made for the file name \"Tervio-Launcher\""},
        {"an older client with its own signature", "Tervio-Client", offer("Tervio-Client", "0.9"), false,
         "older than version 1.0.0.0"},
        {"a newer client", "Tervio-Client", offer("Tervio-Client", "1.0.0.1"), true, ""},
        {"older settings over the shipped ones, which carry no signature", "Tervio-Client.dat",
         offer("Tervio-Client.dat", "0.9.9.9"), false, "older than version 1.0.0.0 of the reference file"},
        {"settings of the client's version", "Tervio-Client.dat", offer("Tervio-Client.dat", "1.0.0.0"), true, ""},
        {"an older plug-in over one without signature", "Loaddll.so",
         [&] {
             plugin("Loaddll.so", "");
             offer("Loaddll.so", "0.9")();
         },
         false, "older than version 1.0.0.0 of the reference file"},
        {"an older plug-in beside a newer one of other letter case", "Loaddll.so",
         [&] {
             plugin("LOADDLL.SO", "2.0");
             offer("Loaddll.so", "1.9")();
         },
         false, "older than version 2.0 of the installed " + dir.folder() + "LOADDLL.SO"},
        {"an older plug-in whose name the record holds in other letter case", "Loaddll.so",
         [&] {
             Put(".Tervio-Launcher.versions", "LOADDLL.SO\t2.0\n");
             offer("Loaddll.so", "1.5")();
         },
         false, "older than version 2.0 of what was signed for \"Loaddll.so\" before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        InstallClient();
        c.arrange();
        const std::string before = Exists(c.name) ? Read(c.name) : "";
        const std::string offered = Read("Update/" + c.name);
        Run();
        EXPECT_EQ(Exists(c.name) ? Read(c.name) : "", c.installed ? offered : before);
        EXPECT_EQ(Exists("Update/" + c.name), !c.installed);
        EXPECT_TRUE(platform::codesign::IsSignedLike(dir.file("Tervio-Client"), dir.file("Tervio-Client")));
        if (c.installed) {
            EXPECT_TRUE(Log().empty());
        } else {
            EXPECT_THAT(LogDescriptions(), ElementsAre(AllOf(HasSubstr(c.name), HasSubstr(c.reason))));
        }
        EXPECT_EQ(starts.size(), 1u);
    }
}

// A missing client comes back no older than the version it was: the signature it left in the program folder
// says which, and failing that the launcher's record of the newest version it has seen signed for the name.
TEST_F(LauncherTest, AMissingClientComesBackNoOlderThanItWas) {
    const auto signedAs = [&](const std::string& path, const std::string& version) {
        Put(path, "#!/bin/sh\n# client " + version + "\n", stdfs::perms(0755));
        publisher_->SignAs(dir.file(path), {"Tervio-Client", version});
    };
    const auto backUp = [&](const std::string& version) {
        signedAs("Backup/Tervio-Client.bak", version);
        stdfs::rename(dir.path() / "Backup/Tervio-Client.bak.p7s", dir.path() / "Backup/Tervio-Client.p7s.bak");
    };
    const auto update = [&](const std::string& version) { signedAs("Update/Tervio-Client", version); };
    struct Case {
        const char* what;
        bool signatureLeft;  // the installed client's signature is still there
        bool seenBefore;     // a launcher ran while the client was there
        std::function<void()> offer;
        bool restored;
    } cases[] = {
        {"an older backup, the client's signature left", true, false, [&] { backUp("0.9"); }, false},
        {"an older update, the client's signature left", true, false, [&] { update("0.9"); }, false},
        {"a backup of the same version, the client's signature left", true, false, [&] { backUp("1.0.0.0"); }, true},
        {"an older backup, its version seen before", false, true, [&] { backUp("0.9"); }, false},
        {"an older update, its version seen before", false, true, [&] { update("0.9"); }, false},
        {"a newer update, its version seen before", false, true, [&] { update("1.0.0.1"); }, true},
        {"an older backup, nothing known of the client", false, false, [&] { backUp("0.9"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        stdfs::create_directories(dir.path() / "Backup");
        InstallClient();
        if (c.seenBefore) {
            Run();
            EXPECT_EQ(Read(".Tervio-Launcher.versions"), "Tervio-Client\t1.0.0.0\n");
            starts.clear();
        }
        stdfs::remove(dir.path() / "Tervio-Client");
        if (!c.signatureLeft) stdfs::remove(dir.path() / "Tervio-Client.p7s");
        c.offer();
        Run();
        EXPECT_EQ(Exists("Tervio-Client"), c.restored);
        EXPECT_EQ(starts.size(), c.restored ? 1u : 0u);
        if (!c.restored) {
            EXPECT_THAT(LogDescriptions(), Contains(HasSubstr("older than version 1.0.0.0")));
        }
    }
}

// The client is large: a start with nothing to install reads it not at all, yet records what the publisher
// signed of the needed files; a start that installs reads it once for all the files it vouches for.
TEST_F(LauncherTest, AStartReadsTheClientAtMostOnce) {
    InstallClient();
    publisher_->SignAs(dir.file("Tervio-Client.dat"), {"", "1.0.0.3"});
    int reads = 0;
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        if (op == platform::fs::FileOp::Read && path == dir.file("Tervio-Client")) ++reads;
        return false;
    });
    Run();
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(Read(".Tervio-Launcher.versions"), "Tervio-Client\t1.0.0.0\nTervio-Client.dat\t1.0.0.3\n");

    // A plug-in alone: the one read is the check that the client matches the signature that vouches for it.
    PutSigned("Update/Loaddll.so", "\x7f" "ELF plug-in", *publisher_);
    Run();
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(Exists("Loaddll.so"));

    reads = 0;
    PutSigned("Update/Loaddll.so", "\x7f" "ELF plug-in 2", *publisher_);
    PutSigned("Update/tool", "#!/bin/sh\n", *publisher_);
    Put("Update/Tervio-Client.dat", "[PROGRAM INIT]\n");
    publisher_->SignAs(dir.file("Update/Tervio-Client.dat"), {"", "1.0.0.3"});
    Put("Update/Tervio-Client", "#!/bin/sh\n# client 2\n", stdfs::perms(0755));
    publisher_->SignAs(dir.file("Update/Tervio-Client"), {"", "1.0.0.1"});
    Run();
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(Read("Tervio-Client"), "#!/bin/sh\n# client 2\n");
    EXPECT_TRUE(Exists("Loaddll.so"));
    EXPECT_TRUE(Exists("tool"));
    EXPECT_EQ(Read("Tervio-Client.dat"), "[PROGRAM INIT]\n");
    EXPECT_EQ(starts.size(), 3u);
}

// The client's signature vouches for what the launcher installs, not the launcher's own: a launcher that no
// longer matches its signature still takes a signed launcher that mends it.
TEST_F(LauncherTest, ADamagedLauncherIsReplacedByASignedOne) {
    InstallClient();
    Put("Tervio-Launcher", "#!/bin/sh\n# launcher 1, damaged\n", stdfs::perms(0755));
    PutSigned("Update/Tervio-Launcher", "#!/bin/sh\n# launcher 2\n", *publisher_);
    Run();
    EXPECT_EQ(Read("Tervio-Launcher"), "#!/bin/sh\n# launcher 2\n");
    EXPECT_TRUE(platform::codesign::IsSignedLike(dir.file("Tervio-Launcher"), dir.file("Tervio-Client")));
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(starts.size(), 1u);
}

// A client gone with its signature names no publisher: the launcher's own signature does then, and the
// versions of the other needed files are recorded all the same.
TEST_F(LauncherTest, WithTheClientGoneTheOtherNeededFilesAreStillRecorded) {
    InstallClient();
    publisher_->SignAs(dir.file("Tervio-Client.dat"), {"", "1.0.0.3"});
    stdfs::remove(dir.path() / "Tervio-Client");
    stdfs::remove(dir.path() / "Tervio-Client.p7s");
    Run();
    EXPECT_EQ(ui.Warnings.size(), 1u);
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(Read(".Tervio-Launcher.versions"), "Tervio-Client.dat\t1.0.0.3\n");
}

// The record rises with what is installed: a client that goes missing with its signature after an update
// comes back no older than the update, although an older version was recorded before.
TEST_F(LauncherTest, TheRecordOfSignedVersionsRisesWithEachInstall) {
    stdfs::create_directories(dir.path() / "Backup");
    InstallClient();
    Run();
    EXPECT_EQ(Read(".Tervio-Launcher.versions"), "Tervio-Client\t1.0.0.0\n");
    Put("Update/Tervio-Client", "#!/bin/sh\n# client 2\n", stdfs::perms(0755));
    publisher_->SignAs(dir.file("Update/Tervio-Client"), {"", "1.0.0.7"});
    Run();
    EXPECT_EQ(Read(".Tervio-Launcher.versions"), "Tervio-Client\t1.0.0.7\n");

    stdfs::remove(dir.path() / "Tervio-Client");
    stdfs::remove(dir.path() / "Tervio-Client.p7s");
    Put("Backup/Tervio-Client.bak", "#!/bin/sh\n# client 1\n", stdfs::perms(0755));
    publisher_->SignAs(dir.file("Backup/Tervio-Client.bak"), {"Tervio-Client", "1.0.0.0"});
    stdfs::rename(dir.path() / "Backup/Tervio-Client.bak.p7s", dir.path() / "Backup/Tervio-Client.p7s.bak");
    starts.clear();
    Run();
    EXPECT_FALSE(Exists("Tervio-Client"));
    EXPECT_THAT(LogDescriptions(), Contains(HasSubstr("older than version 1.0.0.7")));
    EXPECT_TRUE(starts.empty());
}

// The record of signed versions is never lost: one that cannot be read stays as it is (a record of this run
// alone would forget what it knows), and one that cannot be written is named in the log.
TEST_F(LauncherTest, TheRecordOfSignedVersionsIsKeptWhenItCannotBeReadOrWritten) {
    const std::string record = dir.file(".Tervio-Launcher.versions");
    using platform::fs::FileOp;
    for (const FileOp failing : {FileOp::Read, FileOp::Write, FileOp::Examine}) {
        SCOPED_TRACE(failing == FileOp::Read ? "read" : failing == FileOp::Write ? "write" : "look");
        Fresh();
        InstallClient();
        Put(".Tervio-Launcher.versions", "Loaddll.so\t2.0\n");
        Put("Update/Tervio-Client", "#!/bin/sh\n# client 2\n", stdfs::perms(0755));
        publisher_->SignAs(dir.file("Update/Tervio-Client"), {"", "1.0.0.7"});
        platform::fs::SetFaultInjector(
            [&](FileOp op, const std::string& path) { return op == failing && path == record; });
        Run();
        platform::fs::SetFaultInjector({});
        EXPECT_EQ(Read("Tervio-Client"), "#!/bin/sh\n# client 2\n");
        EXPECT_EQ(Read(".Tervio-Launcher.versions"), "Loaddll.so\t2.0\n");
        EXPECT_THAT(LogDescriptions(),
                    ElementsAre(AllOf(HasSubstr(record), HasSubstr("Die Liste der signierten Versionen"))));
        EXPECT_EQ(starts.size(), 1u);
    }
    // Read and written again, it keeps what it knew and adds what this run saw.
    Run();
    EXPECT_EQ(Read(".Tervio-Launcher.versions"), "Loaddll.so\t2.0\nTervio-Client\t1.0.0.7\n");
}

// An installation whose first update came signed the old way (detached, over the bytes) holds a client the new
// launcher cannot take for itself; the next update, signed with statements, still brings the next client.
TEST_F(LauncherTest, AClientSignedBeforeStatementsIsReplacedByOneSignedWithThem) {
    Put("Tervio-Client", "#!/bin/sh\n# client 1\n", stdfs::perms(0755));
    publisher_->SignBytes(dir.file("Tervio-Client"));
    PutSigned("Tervio-Launcher", "#!/bin/sh\n# launcher 2\n", *publisher_);
    Put("Tervio-Client.dat", "");
    PutSigned("Update/Tervio-Client", "#!/bin/sh\n# client 2\n", *publisher_);
    Run();
    EXPECT_EQ(Read("Tervio-Client"), "#!/bin/sh\n# client 2\n");
    EXPECT_TRUE(platform::codesign::IsSignedLike(dir.file("Tervio-Client"), dir.file("Tervio-Client")));
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(starts.size(), 1u);
}

// Midway through the move to statements a client signed the old way states no version, while the launcher and
// the settings beside it were signed with statements of release 5.0: that release is what the client is held
// to, whether it is replaced from the update folder or comes back, after it went missing, from either folder.
TEST_F(LauncherTest, MidwayThroughTheMoveToStatementsTheClientIsHeldToTheLaunchersRelease) {
    const auto client = [&](const std::string& path, const std::string& version) {
        Put(path, "#!/bin/sh\n# client " + version + "\n", stdfs::perms(0755));
        publisher_->SignAs(dir.file(path), {"Tervio-Client", version});
    };
    struct Case {
        const char* what;
        std::string version;
        bool missing;  // the installed client is gone, its signature over the bytes left behind
        bool fromBackup;
        bool installed;
    } cases[] = {
        {"an older client in the update folder", "4.0", false, false, false},
        {"the client of the launcher's release", "5.0", false, false, true},
        {"an older backup of a missing client", "4.0", true, true, false},
        {"an older update for a missing client", "4.0", true, false, false},
        {"a backup of the launcher's release for a missing client", "5.0", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        stdfs::create_directories(dir.path() / "Backup");
        Put("Tervio-Client", "#!/bin/sh\n# client 3\n", stdfs::perms(0755));
        publisher_->SignBytes(dir.file("Tervio-Client"));
        Put("Tervio-Launcher", "#!/bin/sh\n# launcher 5\n", stdfs::perms(0755));
        publisher_->SignAs(dir.file("Tervio-Launcher"), {"", "5.0"});
        Put("Tervio-Client.dat", "[PROGRAM INIT]\r\n");
        publisher_->SignAs(dir.file("Tervio-Client.dat"), {"", "5.0"});
        if (c.missing) stdfs::remove(dir.path() / "Tervio-Client");
        if (c.fromBackup) {
            client("Backup/Tervio-Client.bak", c.version);
            stdfs::rename(dir.path() / "Backup/Tervio-Client.bak.p7s", dir.path() / "Backup/Tervio-Client.p7s.bak");
        } else {
            client("Update/Tervio-Client", c.version);
        }
        // The client signed the old way is read once, for its signature, not again for its version.
        int reads = 0;
        platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
            if (op == platform::fs::FileOp::Read && path == dir.file("Tervio-Client")) ++reads;
            return false;
        });
        Run();
        platform::fs::SetFaultInjector({});
        EXPECT_EQ(reads, c.missing ? 0 : 1);
        const std::string offered = "#!/bin/sh\n# client " + c.version + "\n";
        EXPECT_EQ(Exists("Tervio-Client") && Read("Tervio-Client") == offered, c.installed);
        EXPECT_EQ(starts.size(), !c.missing || c.installed ? 1u : 0u);
        if (!c.installed) {
            EXPECT_THAT(LogDescriptions(), Contains(HasSubstr("older than version 5.0 of the reference file " +
                                                              dir.file("Tervio-Launcher"))));
        }
    }
}

// A signature whose file is not in the update folder and that does not sign the installed file is deleted
// and named in the log; the installed file is never copied back into the update folder for it.
TEST_F(LauncherTest, ALoneSignatureIsRefusedWithoutACopyOfTheInstalledFile) {
    InstallClient();
    const std::string trusted = Read("Tervio-Client.p7s");
    Put("Update/other", "#!/bin/sh\n# another client\n");
    publisher_->SignAs(dir.file("Update/other"), {"Tervio-Client"});
    stdfs::rename(dir.path() / "Update/other.p7s", dir.path() / "Update/Tervio-Client.p7s");
    stdfs::remove(dir.path() / "Update/other");
    Run();
    EXPECT_TRUE(stdfs::is_empty(dir.path() / "Update"));
    EXPECT_EQ(Read("Tervio-Client.p7s"), trusted);
    EXPECT_THAT(LogDescriptions(), ElementsAre(AllOf(HasSubstr("Die Signatur Tervio-Client.p7s"),
                                                     HasSubstr("not a valid signature over the bytes"))));
    EXPECT_EQ(starts.size(), 1u);
}

TEST_F(LauncherTest, ASignatureLeftBehindByAnEndedRunIsInstalledWithItsFile) {
    // An earlier run moved the new client but ended before its signature followed.
    InstallClient();
    Put("Update/Tervio-Client", "#!/bin/sh\n# client 2\n", stdfs::perms(0755));
    publisher_->Sign(dir.file("Update/Tervio-Client"));
    stdfs::rename(dir.path() / "Update/Tervio-Client", dir.path() / "Tervio-Client");
    PutSigned("Update/Loaddll.so", "\x7f" "ELF plug-in", *publisher_);
    ASSERT_FALSE(platform::codesign::IsSignedLike(dir.file("Tervio-Client"), dir.file("Tervio-Client")));

    Run();
    EXPECT_TRUE(platform::codesign::IsSignedLike(dir.file("Tervio-Client"), dir.file("Tervio-Client")));
    EXPECT_TRUE(Exists("Loaddll.so"));
    EXPECT_TRUE(stdfs::is_empty(dir.path() / "Update"));
    EXPECT_TRUE(Log().empty());
}

TEST_F(LauncherTest, AMissingClientIsRestoredFromTheUpdateFolderOnlyWhenSigned) {
    struct Case {
        const char* name;
        const testsupport::SigningKey* signer;
        bool started;
    } cases[] = {
        {"signed by the publisher", publisher_, true},
        {"signed by someone else", stranger_, false},
        {"unsigned", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        stdfs::create_directories(dir.path() / "Backup");
        InstallClient();
        stdfs::remove(dir.path() / "Tervio-Client");
        stdfs::remove(dir.path() / "Tervio-Client.p7s");
        Put("Update/Tervio-Client", "#!/bin/sh\n# client 2\n", stdfs::perms(0755));
        if (c.signer) c.signer->Sign(dir.file("Update/Tervio-Client"));
        Run();
        EXPECT_EQ(starts.size(), c.started ? 1u : 0u);
        EXPECT_EQ(ui.Warnings.size(), c.started ? 0u : 1u);
        EXPECT_EQ(Exists("Tervio-Client"), c.started);
        EXPECT_EQ(Exists("Backup/Tervio-Client.bak"), c.started);
        if (c.started) {
            EXPECT_TRUE(Exists("Backup/Tervio-Client.p7s.bak"));
        }
        EXPECT_EQ(Log().size(), c.started ? 0u : 1u);
    }
}

TEST_F(LauncherTest, ASignedClientArrivingWithoutExecuteBitsIsMadeRunnable) {
    // Files unpacked from a cabinet, and their backup copies, carry no execute bits; the moves and copies
    // keep the mode of their source.
    const auto plain = stdfs::perms(0644);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool runnable;
    } cases[] = {
        {"installed from the update folder",
         [&] {
             InstallClient();
             Put("Update/Tervio-Client", "#!/bin/sh\n# client 2\n", plain);
             publisher_->Sign(dir.file("Update/Tervio-Client"));
         },
         true},
        {"restored from the update folder",
         [&] {
             InstallClient();
             stdfs::remove(dir.path() / "Tervio-Client");
             stdfs::remove(dir.path() / "Tervio-Client.p7s");
             Put("Update/Tervio-Client", "#!/bin/sh\n# client 2\n", plain);
             publisher_->Sign(dir.file("Update/Tervio-Client"));
         },
         true},
        {"restored from its signed backup copy",
         [&] {
             InstallClient();
             stdfs::remove(dir.path() / "Tervio-Client");
             stdfs::remove(dir.path() / "Tervio-Client.p7s");
             Put("Backup/Tervio-Client", "#!/bin/sh\n# client 1\n", plain);
             publisher_->Sign(dir.file("Backup/Tervio-Client"));
             stdfs::rename(dir.path() / "Backup/Tervio-Client", dir.path() / "Backup/Tervio-Client.bak");
             stdfs::rename(dir.path() / "Backup/Tervio-Client.p7s", dir.path() / "Backup/Tervio-Client.p7s.bak");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        stdfs::create_directories(dir.path() / "Backup");
        c.arrange();
        // The execute bits are on the file before its name appears: seen at the rename of its temporary file.
        std::vector<bool> runnableAtRename;
        platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
            if (op == platform::fs::FileOp::Rename && path.starts_with(dir.file("Tervio-Client.tmp-")))
                runnableAtRename.push_back(platform::fs::IsExecutableFile(path));
            return false;
        });
        Run();
        platform::fs::SetFaultInjector({});
        ASSERT_TRUE(Exists("Tervio-Client"));
        EXPECT_EQ(platform::fs::IsExecutableFile(dir.file("Tervio-Client")), c.runnable);
        EXPECT_EQ(runnableAtRename, std::vector<bool>{c.runnable});
        EXPECT_EQ(starts.size(), 1u);
    }
}

// A missing program file comes back from its backup copy only together with the backed-up signature the
// publisher made for its name; otherwise it counts as a file that cannot be restored. Data needs none.
TEST_F(LauncherTest, AMissingProgramIsRestoredFromItsBackupOnlyWithItsSignature) {
    const auto backUp = [&](const std::string& name, const std::string& bytes, const testsupport::SigningKey* key,
                            const std::string& signedName = "") {
        Put("Backup/" + name + ".bak", bytes, stdfs::perms(0755));
        if (!key) return;
        Put("Backup/" + name, bytes);
        key->SignAs(dir.file("Backup/" + name), {signedName});
        stdfs::rename(dir.path() / ("Backup/" + name + ".p7s"), dir.path() / ("Backup/" + name + ".p7s.bak"));
        stdfs::remove(dir.path() / ("Backup/" + name));
    };
    const std::string script = "#!/bin/sh\n# client 1\n";
    struct Case {
        const char* what;
        std::string missing;
        std::function<void()> arrange;
        bool restored;
    } cases[] = {
        {"a client with its signature", "Tervio-Client", [&] { backUp("Tervio-Client", script, publisher_); }, true},
        {"an unsigned script", "Tervio-Client", [&] { backUp("Tervio-Client", script, nullptr); }, false},
        {"a client signed by someone else", "Tervio-Client", [&] { backUp("Tervio-Client", script, stranger_); },
         false},
        {"the launcher's signed copy as the client", "Tervio-Client",
         [&] { backUp("Tervio-Client", script, publisher_, "Tervio-Launcher"); }, false},
        {"unsigned shipped settings", "Tervio-Client.dat", [&] { backUp("Tervio-Client.dat", "[x]\n", nullptr); },
         false},
        {"plain data", "x.txt",
         [&] {
             backUp("x.txt", "saved", nullptr);
             stdfs::permissions(dir.path() / "Backup/x.txt.bak", stdfs::perms(0644));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        InstallClient("[LAUNCHER INFO]\nNeeded Files=Tervio-Client;Tervio-Client.dat;x.txt\n");
        Put("x.txt", "installed");
        stdfs::remove(dir.path() / c.missing);
        stdfs::remove(dir.path() / (c.missing + ".p7s"));
        c.arrange();
        Run();
        EXPECT_EQ(Exists(c.missing), c.restored);
        EXPECT_EQ(starts.size(), c.restored ? 1u : 0u);
        if (c.restored) {
            EXPECT_TRUE(ui.Warnings.empty());
            EXPECT_TRUE(Log().empty());
        } else {
            EXPECT_THAT(ui.Warnings, ElementsAre(HasSubstr("Bitte installieren Sie den Tervio-Client neu")));
            EXPECT_THAT(LogDescriptions(), ElementsAre(HasSubstr("Die Sicherungskopie von " + c.missing)));
        }
    }
}

TEST_F(LauncherTest, AnExceptionAfterTheLoggerIsInstalledIsLoggedAndNoClientStarts) {
    InstallClient();
    Put("Update/a.txt", "a");
    platform::fs::SetFaultInjector([](platform::fs::FileOp op, const std::string& path) -> bool {
        if (op == platform::fs::FileOp::Copy && path.ends_with("a.txt")) throw std::runtime_error("disk on fire");
        return false;
    });
    auto launcher = Run();
    platform::fs::SetFaultInjector({});
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(ui.Terminated, 1);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].Title, "TfqelLancher");
    EXPECT_EQ(Log()[0].Description, "disk on fire");
}

TEST_F(LauncherTest, AWaitThatRanOutIsLoggedAndTheClientStillStarts) {
    InstallClient();
    Run(TClientWait::TimedOut);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_THAT(Log()[0].Description, HasSubstr("300 Sekunden"));
    EXPECT_EQ(starts.size(), 1u);
}

// The single-instance guard decides before the settings are read: what it had to tell reaches the log in the
// user's language once the catalogue is bound. A launcher turned away without a hand-over leaves one record
// in a log that is there, and touches nothing else.
TEST_F(LauncherTest, WhatTheSingleInstanceGuardHadToTellIsLoggedInTheUsersLanguage) {
    Put("en.po",
        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        "msgid \"Die Sperre %s gegen einen zweiten Start kann nicht angelegt werden (%s); an ihrer Stelle gilt %s "
        "im Laufzeitordner, die nur Starts mit demselben Laufzeitordner sehen.\"\n"
        "msgstr \"Lock %s not made (%s); %s used.\"\n\n"
        "msgid \"Das laufende Programm (Sperre %s) hat die Befehlszeile nicht angenommen; dieser Start endet.\"\n"
        "msgstr \"No answer (%s).\"\n");
    ASSERT_EQ(testsupport::RunProgram({"msgfmt", "-o", dir.file("en.mo"), dir.file("en.po")}), 0);
    InstallClient("[LAUNCHER INFO]\nName of Language file=en.mo\n");
    using Kind = platform::InstanceNote::Kind;
    {
        TLauncher first(ui, dir.folder());
        testsupport::RecordStarts(first, starts);
        first.InstanceNotes = {{Kind::LockInRuntimeFolder, "/p/.l.instance", "read-only", "/run/l.lock"}};
        first.FormCreate();
    }
    EXPECT_THAT(LogDescriptions(), ElementsAre("Lock /p/.l.instance not made (read-only); /run/l.lock used."));
    ASSERT_EQ(starts.size(), 1u);

    platform::UnbindCatalogue();
    Put("Update/a.txt", "a");
    const std::vector<platform::InstanceNote> unanswered = {{Kind::NoAnswer, "/p/.l.instance", {}, {}}};
    {
        TLauncher turnedAway(ui, dir.folder());
        testsupport::RecordStarts(turnedAway, starts);
        turnedAway.LogStartTurnedAway(unanswered);
    }
    EXPECT_THAT(LogDescriptions(), ElementsAre(HasSubstr("/run/l.lock used."), "No answer (/p/.l.instance)."));
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_TRUE(Exists("Update/a.txt"));
    EXPECT_EQ(ui.Status.size(), 1u);

    // A log that cannot be read back keeps its records: the turned-away start writes nothing.
    const std::string log = Read("qelLog.txt");
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        return op == platform::fs::FileOp::Read && path == dir.file("qelLog.txt");
    });
    TLauncher(ui, dir.folder()).LogStartTurnedAway(unanswered);
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(Read("qelLog.txt"), log);

    // Without a log there is nowhere to tell it: no log is made.
    stdfs::remove(dir.path() / "qelLog.txt");
    TLauncher(ui, dir.folder()).LogStartTurnedAway(unanswered);
    EXPECT_FALSE(Exists("qelLog.txt"));
}

// A folder for the locks made in advance by another user is rightly refused; the launcher then cannot wait
// for a client that hands over, and its log says why, in the user's language.
TEST_F(LauncherTest, AWaitThatCouldNotBeginNamesTheRefusedLockFolderInTheUsersLanguage) {
    Put("en.po",
        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        "msgid \"Der Ordner %s für Sperren gehört nicht allein diesem Benutzer und wird nicht benutzt.\"\n"
        "msgstr \"Folder %s refused.\"\n");
    ASSERT_EQ(testsupport::RunProgram({"msgfmt", "-o", dir.file("en.mo"), dir.file("en.po")}), 0);
    InstallClient("[LAUNCHER INFO]\nName of Language file=en.mo\n");
    const std::string own = "/tmp/tervio-" + std::to_string(::geteuid());
    const auto result = testsupport::RunWithForeignLockFolder(keys_->file("foreign"), [&] {
        Run(TClientWait::Failed);
        platform::UnbindCatalogue();
        const std::vector<std::string> log = LogDescriptions();
        return starts.size() == 1 && std::find(log.begin(), log.end(), "Folder " + own + " refused.") != log.end();
    });
    if (result == testsupport::ForeignFolderRun::NotPossible) GTEST_SKIP() << "no mount namespace for the test";
    EXPECT_EQ(result, testsupport::ForeignFolderRun::Passed);
}

}  // namespace
