#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "client/About.h"
#include "client/Client.h"
#include "client/Messages.h"
#include "client/RecordingUi.h"
#include "client/Startup.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Translation.h"
#include "server/Internet.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

using client::Control;
using client::TClient;

namespace {

struct Rig {
    testsupport::TempDir dir;
    testsupport::RecordingUi ui;
    TClient client{dir.folder()};
    Rig() {
        client.SetUi(&ui);
        // No serial port: a scanner search finds none, and no real port is touched.
        std::filesystem::create_directory(dir.path() / "ports");
        ::setenv("TERVIO_COM_DIR", (dir.path() / "ports").c_str(), 1);
        // No real server or browser either: a closed loopback port refuses at once, and the browser does nothing.
        client.Internet.SetServer("127.0.0.1:1");
        client.Internet.SetBrowser("/bin/true");
        client.Internet.SetKnownBrowserPaths({});
    }

    std::vector<std::string> LogTitles() const {
        std::vector<std::string> titles;
        for (const auto& r : client.lfLogFile.Records()) titles.push_back(r.Title);
        return titles;
    }
};

// The window's share of the creation step, recording the order of its steps.
struct WindowSteps {
    std::vector<std::string> done;
    TClient::TFormSteps steps;
    WindowSteps() {
        steps.TranslateForm = [this] { done.push_back("translate"); };
        steps.SetCaption = [this] { done.push_back("caption"); };
        steps.LoadPicture = [this](const std::string& path) { done.push_back("picture " + path); };
        steps.ShowWindow = [this] { done.push_back("show"); };
    }
};

const Control GuardedCommands[] = {
    Control::caSendBarcodes,     Control::caOpenDiary,        Control::caVareloPanel, Control::caFindScanner,
    Control::caScanVolumeSilent, Control::caScanVolumeMiddle, Control::caScanVolumeLoud, Control::miSWUpdate,
    Control::miScannerUpdate,    Control::caSendHelpMail,
};

}  // namespace

TEST(Client, KeepsTheProgramFolderItIsGiven) {
    testsupport::TempDir dir;
    client::TClient client(dir.folder());
    testsupport::RecordingUi ui;
    client.SetUi(&ui);
    EXPECT_EQ(client.GetAppFilePath("qelLog.txt"), dir.file("qelLog.txt"));
    EXPECT_TRUE(client.HasUi());
}

TEST(Client, ScannerAndServerCommandsWaitForAllWindowsAndDoNotNest) {
    Rig rig;
    for (const Control command : GuardedCommands) EXPECT_FALSE(rig.client.Execute(command)) << int(command);
    EXPECT_FALSE(rig.client.ExecutePortMenuItem("COM3"));
    // Commands that reach neither the scanner nor the server are never held back.
    EXPECT_TRUE(rig.client.Execute(Control::caOpenFAQ));
    EXPECT_TRUE(rig.client.Execute(Control::miShowStartNews));

    rig.client.SetWindowsReady();
    // A command that ran may end in an error (no scanner on the port): it was let through all the same. The
    // help mail's body hands a mail to the desktop's mail program; its own tests run it with a stand-in.
    const auto ran = [&](Control command) {
        try {
            return rig.client.Execute(command);
        } catch (const std::exception&) {
            return true;
        }
    };
    for (const Control command : GuardedCommands) {
        if (command == Control::caSendHelpMail) continue;
        EXPECT_TRUE(ran(command)) << int(command);
    }
    EXPECT_TRUE(rig.client.ExecutePortMenuItem("COM3"));
    {
        client::TCommandScope running(rig.client);
        ASSERT_TRUE(running.Acquired());
        for (const Control command : GuardedCommands) EXPECT_FALSE(rig.client.Execute(command)) << int(command);
        EXPECT_FALSE(rig.client.ExecutePortMenuItem("COM3"));
    }
    EXPECT_TRUE(ran(Control::caSendBarcodes));
    // An exception that ends a command frees the guard for the next one.
    try {
        client::TCommandScope failing(rig.client);
        throw std::runtime_error("port gone");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(rig.client.Execute(Control::caFindScanner));
}

TEST(Client, TheExceptionLoggerNamesTheExceptionsAndTheSendersClassAndTheClientGoesOn) {
    Rig rig;
    rig.client.LoadSettings(true);
    rig.client.InitLogFiles();
    // Before it is installed the standard error box shows the message.
    rig.client.RunHandler("TfHauptfenster", [] { throw std::runtime_error("early"); });
    ASSERT_EQ(rig.ui.Boxes.size(), 1u);
    EXPECT_EQ(rig.ui.Boxes[0].Kind, client::BoxKind::Error);
    EXPECT_EQ(rig.ui.Boxes[0].Text, "early");
    EXPECT_TRUE(rig.ui.Boxes[0].Title.empty());
    EXPECT_FALSE(rig.ui.Boxes[0].OwnButtons);
    EXPECT_TRUE(rig.LogTitles().empty());

    rig.client.InstallExceptionLogger();
    rig.client.RunHandler("TfHauptfenster", [] { throw server::FileError("qelResponse.txt not written"); });
    rig.client.RunHandler("TfNachrichten", [] { throw std::out_of_range("index 3"); });
    rig.client.RunHandler("TfStatistik", [] { throw 42; });
    EXPECT_EQ(rig.LogTitles(), (std::vector<std::string>{"server::FileError in TfHauptfenster",
                                                         "std::out_of_range in TfNachrichten",
                                                         "unknown exception in TfStatistik"}));
    EXPECT_EQ(rig.client.lfLogFile.Records()[0].Description, "qelResponse.txt not written");
    EXPECT_EQ(rig.ui.Boxes.size(), 1u);
}

// Also one that cannot even be looked at is no missing one.
TEST(Client, ALogOrStatisticsFileThatCannotBeReadIsNotReplaced) {
    for (const platform::fs::FileOp failing : {platform::fs::FileOp::Read, platform::fs::FileOp::Examine}) {
        Rig rig;
        const std::string earlier = "[01.01.2009 10:00:00]COM3>1>1>2>Erfolgreich\r\n";
        rig.dir.write("qelStats.txt", earlier);
        rig.client.LoadSettings(true);
        const std::string stats = rig.dir.file("qelStats.txt");
        platform::fs::SetFaultInjector(
            [&](platform::fs::FileOp op, const std::string& path) { return op == failing && path == stats; });
        rig.client.InitLogFiles();
        platform::fs::SetFaultInjector({});
        rig.client.lfStatistic.Add("02.01.2009 10:00:00", "COM3", "1>0>0>Erfolgreich");
        EXPECT_EQ(rig.dir.read("qelStats.txt"), earlier);
        EXPECT_EQ(rig.LogTitles(), std::vector<std::string>{"Log file not read"});
        EXPECT_NE(rig.dir.read("qelLog.txt").find("Log file not read"), std::string::npos);
        EXPECT_EQ(rig.dir.read("qelUninstall.txt").find(stats), std::string::npos);
    }
}

TEST(Client, WhatTheHttpComponentRefusesGoesToTheProgramLog) {
    Rig rig;
    rig.client.LoadSettings(true);
    rig.client.InitLogFiles();
    ASSERT_TRUE(rig.client.Internet.OnLog);
    rig.client.Internet.OnLog("Browser refused", "Not an absolute program path: firefox");
    EXPECT_EQ(rig.LogTitles(), std::vector<std::string>{"Browser refused"});
    EXPECT_NE(rig.dir.read("qelLog.txt").find("]Browser refused>Not an absolute program path: firefox\r\n"),
              std::string::npos);
}

TEST(Client, ADeinstallListThatCannotBeWrittenIsLogged) {
    Rig rig;
    rig.client.LoadSettings(true);
    rig.client.InitLogFiles();
    const std::string list = rig.client.Internet.DeinstallFileName();
    platform::fs::SetFaultInjector([&list](platform::fs::FileOp op, const std::string& path) {
        return op == platform::fs::FileOp::Write && path == list;
    });
    rig.client.AddToDeinstallList(rig.dir.file("news.xml"));
    platform::fs::SetFaultInjector({});
    ASSERT_EQ(rig.LogTitles(), std::vector<std::string>{"Deinstall list not written"});
    EXPECT_NE(rig.client.lfLogFile.Records()[0].Description.find(rig.dir.file("news.xml")), std::string::npos);
}

TEST(Client, TheCreationStepRunsItsStepsInOrderAndGoesOnAfterOneFails) {
    Rig rig;
    rig.dir.write("qelLog.txt", "[01.01.2009 10:00:00]earlier>run\r\n");
    rig.dir.write("bild.jpg", "");
    rig.dir.write("Tervio-Client.dat", "[PROGRAM INIT]\nBitmap for Main Form=bild.jpg\n");
    WindowSteps window;
    window.steps.TranslateForm = [&] {
        window.done.push_back("translate");
        throw std::runtime_error("no form");
    };
    rig.client.FormCreate(rig.dir.file("missing.mo"), window.steps);

    EXPECT_EQ(window.done, (std::vector<std::string>{"translate", "caption", "picture " + rig.dir.file("bild.jpg"),
                                                     "show"}));
    // The earlier run's log was read back, and the failed step went to it.
    EXPECT_EQ(rig.LogTitles(), (std::vector<std::string>{"earlier", "std::runtime_error in TfHauptfenster"}));
    ASSERT_FALSE(rig.ui.Statuses.empty());
    EXPECT_EQ(rig.ui.Statuses[0].Text, "Tervio-Client ist bereit");
    EXPECT_TRUE(rig.ui.Statuses[0].Timed);
    EXPECT_EQ(rig.ui.PanelTexts[3], "Port: COM1");
    ASSERT_NE(rig.client.Messages, nullptr);
    // Log and statistics file enter the deinstall list when they are new; the log existed.
    EXPECT_EQ(rig.dir.read("qelUninstall.txt"), rig.dir.file("qelStats.txt") + "\r\n");
}

// A start whose creation step never got to the user file (its step failed) knows none of its values: the
// exit would replace the household's settings with defaults.
TEST(Client, TheExitWritesTheUserFileOnlyWhenTheStartReadIt) {
    Rig rig;
    rig.client.LoadSettings(false);
    rig.client.FormDestroy();
    EXPECT_FALSE(platform::fs::FileExists(rig.dir.file("Tervio-Client.ini")));
    const std::string user = "[SCANNER]\r\nScanner Port=COM7\r\n";
    rig.dir.write("Tervio-Client.ini", user);
    rig.client.FormDestroy();
    EXPECT_EQ(rig.dir.read("Tervio-Client.ini"), user);

    rig.client.LoadSettings(true);
    rig.client.FormDestroy();
    const std::string written = rig.dir.read("Tervio-Client.ini");
    EXPECT_NE(written.find("Scanner Port=COM7\r\n"), std::string::npos);
    EXPECT_NE(written.find("Form Left=120\r\n"), std::string::npos);
}

// The first read of the user file fails once (an input-output error); the window shows, and the client is
// asked to end. The household's port and scanner id stay in the file; the sent flag follows its own rules.
TEST(Client, AStartThatCouldNotReadTheUserFileKeepsItsValuesAtTheExit) {
    Rig rig;
    const std::string ini = rig.dir.file("Tervio-Client.ini");
    rig.dir.write("Tervio-Client.ini",
                  "[SCANNER]\r\nScanner Port=COM7\r\nScanner ID=K358-0\r\n[PROGRAM INIT]\r\nXML File was send=1\r\n");
    int reads = 0;
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        return op == platform::fs::FileOp::Read && path == ini && ++reads == 1;
    });
    WindowSteps window;
    rig.client.FormCreate(rig.dir.file("missing.mo"), window.steps);
    platform::fs::SetFaultInjector({});
    ASSERT_EQ(window.done.back(), "show");
    EXPECT_EQ(rig.client.Scanner.GetPort(), "COM1");
    rig.client.RequestEnd();
    rig.client.FormDestroy();

    const platform::IniFile saved(ini);
    EXPECT_EQ(saved.ReadString("SCANNER", "Scanner Port", ""), "COM7");
    EXPECT_EQ(saved.ReadString("SCANNER", "Scanner ID", ""), "K358-0");
    EXPECT_EQ(saved.ReadString("PROGRAM INIT", "XML File was send", ""), "1");
    EXPECT_TRUE(saved.ValueExists("VERSION", "Dalvek Client"));  // the exit wrote the file
}

// The named mutexes fall back on a folder in /tmp; one made in advance by another user is refused, and the
// log says so in the user's language. Run in a process of its own whose /tmp folder of ours is another
// user's (a bind mount seen by that process alone).
TEST(Client, ARefusedFolderForTheMutexesIsLoggedInTheUsersLanguage) {
    Rig rig;
    rig.dir.write("en.po",
                  "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                  "msgid \"Der Ordner %s für Sperren gehört nicht allein diesem Benutzer und wird nicht benutzt.\"\n"
                  "msgstr \"Folder %s refused.\"\n");
    ASSERT_EQ(testsupport::RunProgram({"msgfmt", "-o", rig.dir.file("en.mo"), rig.dir.file("en.po")}), 0);
    const std::string own = "/tmp/tervio-" + std::to_string(::geteuid());
    const auto result = testsupport::RunWithForeignLockFolder(rig.dir.file("foreign"), [&] {
        client::CreateInstanceMutex(client::RunningMutexName);
        WindowSteps window;
        rig.client.FormCreate(rig.dir.file("en.mo"), window.steps);
        client::ReleaseInstanceMutex();
        platform::UnbindCatalogue();
        for (const auto& r : rig.client.lfLogFile.Records())
            if (r.Title == "Mutex not created" && r.Description == "Folder " + own + " refused.") return true;
        return false;
    });
    if (result == testsupport::ForeignFolderRun::NotPossible) GTEST_SKIP() << "no mount namespace for the test";
    EXPECT_EQ(result, testsupport::ForeignFolderRun::Passed) << rig.dir.read("qelLog.txt");
}

// The single-instance guard decides before the catalogue is bound and the log is open (a program folder
// that takes no lock, say): the creation step logs what it had to tell, in the user's language.
TEST(Client, WhatTheSingleInstanceGuardHadToTellIsLoggedInTheUsersLanguage) {
    Rig rig;
    rig.dir.write("en.po",
                  "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                  "msgid \"Die Sperre %s gegen einen zweiten Start kann nicht angelegt werden (%s); an ihrer Stelle "
                  "gilt %s im Laufzeitordner, die nur Starts mit demselben Laufzeitordner sehen.\"\n"
                  "msgstr \"Lock %s not made (%s); %s used.\"\n");
    ASSERT_EQ(testsupport::RunProgram({"msgfmt", "-o", rig.dir.file("en.mo"), rig.dir.file("en.po")}), 0);
    rig.client.InstanceNotes = {
        {platform::InstanceNote::Kind::LockInRuntimeFolder, "/p/.client.instance", "read-only", "/run/x.lock"}};
    WindowSteps window;
    rig.client.FormCreate(rig.dir.file("en.mo"), window.steps);
    platform::UnbindCatalogue();
    std::vector<std::string> guard;
    for (const auto& r : rig.client.lfLogFile.Records())
        if (r.Title == client::InstanceGuardTitle) guard.push_back(r.Description);
    EXPECT_EQ(guard, std::vector<std::string>{"Lock /p/.client.instance not made (read-only); /run/x.lock used."});
}

// A start turned away without a hand-over leaves one record in a log that is there and read back; a log that
// cannot be read keeps its records, and no log is made where there is none.
TEST(Client, AStartTurnedAwayWritesOnlyToALogThatItReadBack) {
    const std::vector<platform::InstanceNote> notes = {{platform::InstanceNote::Kind::NoAnswer, "/p/.l", {}, {}}};
    testsupport::TempDir dir;
    const std::string earlier = "[01.01.2009 10:00:00]Send Barcodes failed>no server\r\n";
    dir.write("qelLog.txt", earlier);
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        return op == platform::fs::FileOp::Read && path == dir.file("qelLog.txt");
    });
    client::ReportStartTurnedAway(dir.folder(), dir.folder(), notes);
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(dir.read("qelLog.txt"), earlier);

    client::ReportStartTurnedAway(dir.folder(), dir.folder(), notes);
    const std::string log = dir.read("qelLog.txt");
    EXPECT_EQ(log.substr(0, earlier.size()), earlier);
    EXPECT_NE(log.find(std::string(client::InstanceGuardTitle) + ">"), std::string::npos) << log;

    std::filesystem::remove(dir.file("qelLog.txt"));
    client::ReportStartTurnedAway(dir.folder(), dir.folder(), notes);
    EXPECT_FALSE(std::filesystem::exists(dir.file("qelLog.txt")));
}

TEST(Client, TheCatalogueIsBoundBeforeTheStatusTextsAreTranslated) {
    Rig rig;
    rig.dir.write("en.po",
                  "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                  "msgid \"%s ist bereit\"\nmsgstr \"%s is ready\"\n\nmsgid \"Port: \"\nmsgstr \"Port \"\n");
    ASSERT_EQ(testsupport::RunProgram({"msgfmt", "-o", rig.dir.file("en.mo"), rig.dir.file("en.po")}), 0);
    WindowSteps window;
    rig.client.FormCreate(rig.dir.file("en.mo"), window.steps);
    platform::UnbindCatalogue();
    EXPECT_EQ(rig.ui.Statuses.at(0).Text, "Tervio-Client is ready");
    EXPECT_EQ(rig.ui.PanelTexts[3], "Port COM1");

    // A damaged catalogue leaves the texts untranslated and is logged.
    Rig damaged;
    damaged.dir.write("de.mo", "not a catalogue");
    damaged.client.FormCreate(damaged.dir.file("de.mo"), window.steps);
    EXPECT_EQ(damaged.ui.Statuses.at(0).Text, "Tervio-Client ist bereit");
    EXPECT_EQ(damaged.LogTitles(), std::vector<std::string>{"Catalogue not used"});
}

TEST(Client, MenuStatesFollowTheNewsSwitchTheScannersVolumeAndTheStatisticsFile) {
    Rig rig;
    rig.client.LoadStatusTexts();
    rig.client.LoadSettings(true);
    rig.ui.Checked[Control::miVolumeMiddle] = true;
    rig.client.Scanner.SetVolume(0);
    rig.client.UpdateMenuStates();
    EXPECT_TRUE(rig.ui.IsChecked(Control::miShowStartNews));
    EXPECT_TRUE(rig.ui.IsChecked(Control::miVolumeMiddle));  // level 0: no level known, marks stay
    EXPECT_FALSE(rig.ui.IsEnabled(Control::miShowStats));

    rig.client.Scanner.SetVolume(3);
    rig.dir.write("qelStats.txt", "");
    rig.client.UpdateMenuStates();
    EXPECT_FALSE(rig.ui.IsChecked(Control::miVolumeSilent));
    EXPECT_FALSE(rig.ui.IsChecked(Control::miVolumeMiddle));
    EXPECT_TRUE(rig.ui.IsChecked(Control::miVolumeLoud));
    EXPECT_TRUE(rig.ui.IsEnabled(Control::miShowStats));

    rig.client.miShowStartNewsClick();
    EXPECT_FALSE(rig.client.FNewsOnStartup);
    EXPECT_FALSE(rig.ui.IsChecked(Control::miShowStartNews));
    rig.client.miShowStartNewsClick();
    EXPECT_TRUE(rig.client.FNewsOnStartup);
    ASSERT_EQ(rig.ui.Statuses.size(), 2u);
    EXPECT_EQ(rig.ui.Statuses[0].Text, "Es werden keine Nachrichten beim Programmstart angezeigt");
    EXPECT_EQ(rig.ui.Statuses[1].Text, "Es werden nun Nachrichten beim Programmstart angezeigt");
    EXPECT_TRUE(rig.ui.Statuses[1].Timed);
}

TEST(Client, SmallHandlersOpenTheAboutWindowAndTheNewsOnlyWithMessagesAndCloseTheClient) {
    Rig rig;
    rig.dir.write("Tervio-Client.dat",
                  "[CONTACT DALVEK]\nDalvek Homepage=https://www.example.org/\nHotline Phone Number=555 0100\n");
    rig.client.LoadSettings(true);
    rig.client.Messages = std::make_unique<client::TMessages>();
    rig.client.Execute(Control::menInfo);
    ASSERT_EQ(rig.ui.AboutWindows.size(), 1u);
    EXPECT_EQ(rig.ui.AboutWindows[0].Homepage, "https://www.example.org/");
    EXPECT_EQ(rig.ui.AboutWindows[0].HotlinePhone, "555 0100");
    rig.client.Execute(Control::caShowHHMessages);
    EXPECT_EQ(rig.ui.NewsWindowShown, 0);  // an empty news list shows nothing
    rig.client.Execute(Control::caCloseClient);
    EXPECT_TRUE(rig.ui.Terminated);
}

TEST(Client, AppearanceSwitchesSetTheControlsAndTheCountPanel) {
    Rig rig;
    rig.dir.write("Tervio-Client.dat",
                  "[APPEARANCE]\nShow Barcodes sent Number=1\nInfo Active=0\nSoftware Update in Help Menu=1\n"
                  "Send Barcodes Button=0\n");
    rig.client.LoadSettings(true);
    rig.client.ApplyAppearance();
    EXPECT_FALSE(rig.ui.IsVisible(Control::btnSendBarcodes));
    EXPECT_FALSE(rig.ui.IsVisible(Control::btnVareloPanel));
    EXPECT_FALSE(rig.ui.IsVisible(Control::menInfo));
    EXPECT_FALSE(rig.ui.IsVisible(Control::N5));
    EXPECT_TRUE(rig.ui.IsVisible(Control::miSWUpdate));
    EXPECT_TRUE(rig.ui.IsVisible(Control::N6));
    EXPECT_FALSE(rig.ui.IsVisible(Control::miScannerUpdate));
    EXPECT_TRUE(rig.ui.IsVisible(Control::miHelp));
    EXPECT_TRUE(rig.ui.IsEnabled(Control::caOpenFAQ));
    EXPECT_EQ(rig.ui.PanelWidths, (std::map<int, int>{{0, 296}, {1, 0}, {2, 100}, {3, 100}}));
    EXPECT_EQ(rig.ui.PanelTexts[2], "");
    const std::pair<int, int> widths[] = {{4, 117}, {3, 158}, {2, 240}, {1, 485}};
    for (const auto& [visible, width] : widths) EXPECT_EQ(TClient::ButtonWidth(visible), width);
}

TEST(Client, TheAboutValuesComeFromTheProgramsVersionBlock) {
    const char* bin = std::getenv("TERVIO_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const client::TAboutInfo with = client::ReadAboutInfo(std::string(bin) + "/Tervio-Client");
    EXPECT_EQ(with.ProductName, "Tervio-Client");
    EXPECT_EQ(with.CompanyName, "Dalvek");
    EXPECT_EQ(with.LegalCopyright, "Copyright (C) Dalvek");
    EXPECT_THAT(with.FileVersion, testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"));

    testsupport::TempDir dir;
    dir.write("plain", "\x7f" "ELF but nothing more");
    const client::TAboutInfo without = client::ReadAboutInfo(dir.file("plain"));
    EXPECT_TRUE(without.ProductName.empty() && without.CompanyName.empty() && without.LegalCopyright.empty() &&
                without.FileVersion.empty());
}
