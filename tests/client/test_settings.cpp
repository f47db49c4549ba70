#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "client/Client.h"
#include "client/Messages.h"
#include "client/RecordingUi.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "support/TempDir.h"

namespace {

using client::TClient;

// A client on a program folder of its own, with the recording window.
struct Rig {
    testsupport::TempDir dir;
    testsupport::RecordingUi ui;
    std::unique_ptr<TClient> client;

    TClient& Start(bool withUser = true) {
        client = std::make_unique<TClient>(dir.folder());
        client->SetUi(&ui);
        client->LoadSettings(withUser);
        return *client;
    }
    std::vector<std::string> LogTitles() const {
        std::vector<std::string> titles;
        for (const auto& r : client->lfLogFile.Records()) titles.push_back(r.Title);
        return titles;
    }
};

// The flushes and renames of the file layer, while a test watches them: the name of each file (a temporary
// file's random ending left out), or "folder" for a folder.
std::vector<std::string>* g_fileSteps = nullptr;

std::string StepName(const std::string& path) {
    if (std::filesystem::is_directory(path)) return "folder";
    std::string name = std::filesystem::path(path).filename().string();
    const std::size_t temp = name.find(".tmp-");
    return temp == std::string::npos ? name : name.substr(0, temp + 4);
}

int CountLines(const std::string& text, const std::string& line) {
    int n = 0;
    for (std::size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++n;
    return n;
}

}  // namespace

// The file layer flushes and renames through the C library; defining the two here lets a test see them.
extern "C" int fsync(int fd) {
    if (g_fileSteps) {
        char target[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        g_fileSteps->push_back("fsync " + StepName(std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0)));
    }
    static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    if (g_fileSteps) g_fileSteps->push_back("rename " + StepName(to));
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

TEST(Settings, FirstStartWithoutFilesUsesTheDefaultsAndTheExitWritesTheUserFileOnce) {
    Rig rig;
    TClient& c = rig.Start();
    EXPECT_EQ(c.Scanner.GetPort(), "COM1");
    EXPECT_EQ(c.Scanner.GetVolume(), 0);
    EXPECT_EQ(c.Internet.ScannerID(), "");
    EXPECT_TRUE(c.FUpdateScanner);
    EXPECT_TRUE(c.FNewsOnStartup);
    EXPECT_TRUE(c.Scanner.GetXMLFileSent());
    EXPECT_EQ(rig.ui.WindowTop, 90);
    EXPECT_EQ(rig.ui.WindowLeft, 120);
    // Windows-style folder defaults name folders here, each with one separator at the end.
    EXPECT_EQ(c.Internet.DownloadFolder(), rig.dir.file("Update/"));
    EXPECT_EQ(c.GetBackupPath(), rig.dir.file("Backup/"));
    EXPECT_EQ(c.GetLogFilePath(), rig.dir.file("qelLog.txt"));
    EXPECT_EQ(c.Internet.XMLFileName(), rig.dir.file("qelXMLFile.xml"));
    EXPECT_EQ(c.Internet.DeinstallFileName(), rig.dir.file("qelUninstall.txt"));
    EXPECT_EQ(c.GetParameterFilePath(), rig.dir.file("Scanner Parameter.ini"));
    EXPECT_EQ(c.Settings.UserSettingsFile, rig.dir.file("Tervio-Client.ini"));
    EXPECT_EQ(c.Scanner.GetSoftware(), "KPV_2");
    EXPECT_EQ(c.Scanner.GetKlickerIdentificator(), "LBBV");

    c.Messages = std::make_unique<client::TMessages>();
    c.SaveUserSettings();
    c.SaveUserSettings();
    const std::string ini = rig.dir.read("Tervio-Client.ini");
    EXPECT_NE(ini.find("Scanner Port=COM1"), std::string::npos);
    EXPECT_NE(ini.find("XML File was send=1"), std::string::npos);
    EXPECT_NE(ini.find("Form Top=90"), std::string::npos);
    EXPECT_EQ(CountLines(rig.dir.read("qelUninstall.txt"), rig.dir.file("Tervio-Client.ini") + "\r\n"), 1);
}

TEST(Settings, UserFileRoundTripsWithTheScannerIdInItsStoredForm) {
    Rig rig;
    rig.dir.write("Tervio-Client.ini",
                  "[SCANNER]\r\nScanner Port=COM4\r\nScanner Volume=2\r\nScanner ID=K358-0\r\nUpdate scanner=0\r\n"
                  "[PROGRAM INIT]\r\nNews on Startup=0\r\nXML File was send=0\r\n"
                  "[APPEARANCE]\r\nForm Top=300\r\nForm Left=-5\r\n");
    TClient& c = rig.Start();
    EXPECT_EQ(c.Scanner.GetPort(), "COM4");
    EXPECT_EQ(c.Scanner.GetVolume(), 2);
    EXPECT_EQ(c.Internet.ScannerID(), "K583-0");  // the form the server receives
    EXPECT_FALSE(c.FUpdateScanner);
    EXPECT_FALSE(c.FNewsOnStartup);
    EXPECT_FALSE(c.Scanner.GetXMLFileSent());
    EXPECT_EQ(rig.ui.WindowTop, 300);
    EXPECT_EQ(rig.ui.WindowLeft, -5);

    EXPECT_EQ(client::ScannerIdStoredForm(client::ScannerIdSentForm("0123456789ABC")), "0123456789ABC");
    c.Internet.SetScannerID("P8353");
    EXPECT_EQ(c.GetStoredScannerID(), "P5838");
    rig.ui.WindowTop = 40;
    c.SaveUserSettings();
    const platform::IniFile ini(rig.dir.file("Tervio-Client.ini"));
    EXPECT_EQ(ini.ReadString("SCANNER", "Scanner ID", ""), "P5838");
    EXPECT_EQ(ini.ReadString("APPEARANCE", "Form Top", ""), "40");  // where the window stands now
    EXPECT_EQ(ini.ReadString("PROGRAM INIT", "Deleted Messages Count", ""), "0");
}

TEST(Settings, AScannerVolumeIsALevelOnlyFromZeroToThree) {
    const struct {
        const char* value;
        int level;
    } rows[] = {{"0", 0}, {"3", 3}, {"4", 0}, {"-1", 0}, {"255", 0}, {"259", 0}, {"laut", 0}};
    for (const auto& row : rows) {
        Rig rig;
        rig.dir.write("Tervio-Client.ini", std::string("[SCANNER]\r\nScanner Volume=") + row.value + "\r\n");
        EXPECT_EQ(rig.Start().Scanner.GetVolume(), row.level) << row.value;
    }
}

TEST(Settings, DeletedMessageIdsFollowTheCountAndKeysAboveItStay) {
    Rig rig;
    rig.dir.write("Tervio-Client.ini",
                  "[PROGRAM INIT]\nDeleted Messages Count=3\nDeleted Message0=17\nDeleted Message5=old\n");
    TClient& c = rig.Start();
    c.Messages = std::make_unique<client::TMessages>();
    c.LoadDeletedMessages();
    EXPECT_EQ(c.Messages->DeletedIDs, (std::vector<std::string>{"17", "-1", "-1"}));
    c.SaveUserSettings();
    const platform::IniFile ini(rig.dir.file("Tervio-Client.ini"));
    EXPECT_EQ(ini.ReadString("PROGRAM INIT", "Deleted Message2", ""), "-1");
    EXPECT_EQ(ini.ReadString("PROGRAM INIT", "Deleted Message5", ""), "old");
}

TEST(Settings, AnOverlargeDeletedMessageCountIsCutAndLogged) {
    Rig rig;
    rig.dir.write("Tervio-Client.ini", "[PROGRAM INIT]\nDeleted Messages Count=2000000000\n");
    TClient& c = rig.Start();
    c.Messages = std::make_unique<client::TMessages>();
    c.LoadDeletedMessages();
    c.InitLogFiles();
    EXPECT_EQ(c.Messages->DeletedIDs.size(), 1000u);
    EXPECT_EQ(rig.LogTitles(), std::vector<std::string>{"Deleted messages cut"});
}

// Ids only ever come at the end of the list: a list grown past the bound by use keeps its newest ids, so
// that messages deleted lately do not come back.
TEST(Settings, ADeletedMessageListPastTheBoundKeepsItsNewestIds) {
    Rig rig;
    std::string user = "[PROGRAM INIT]\nDeleted Messages Count=1003\n";
    for (int i = 0; i < 1003; ++i) user += "Deleted Message" + std::to_string(i) + "=id" + std::to_string(i) + "\n";
    rig.dir.write("Tervio-Client.ini", user);
    TClient& c = rig.Start();
    c.Messages = std::make_unique<client::TMessages>();
    c.LoadDeletedMessages();
    ASSERT_EQ(c.Messages->DeletedIDs.size(), 1000u);
    EXPECT_EQ(c.Messages->DeletedIDs.front(), "id3");
    EXPECT_EQ(c.Messages->DeletedIDs.back(), "id1002");

    // The exit writes the file once, however many ids it holds, and keeps the keys it does not write.
    int writes = 0;
    const std::string ini = rig.dir.file("Tervio-Client.ini");
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        writes += op == platform::fs::FileOp::Write && path == ini;
        return false;
    });
    c.FormDestroy();
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(writes, 1);
    const platform::IniFile saved(ini);
    EXPECT_EQ(saved.ReadString("PROGRAM INIT", "Deleted Message0", ""), "id3");
    EXPECT_EQ(saved.ReadString("PROGRAM INIT", "Deleted Message999", ""), "id1002");
    EXPECT_EQ(saved.ReadString("PROGRAM INIT", "Deleted Message1002", ""), "id1002");
    EXPECT_EQ(saved.ReadString("PROGRAM INIT", "Deleted Messages Count", ""), "1000");
}

TEST(Settings, BooleansAreIntegersAndWordsGiveTheDefault) {
    struct Case {
        const char* value;
        bool timedStatusbar;  // default true
        bool vareloButton;    // default false
    } cases[] = {
        {"0", false, false}, {"1", true, true},  {"2", true, true},    {"-1", true, true},
        {"true", true, false}, {"yes", true, false}, {"0x0", false, false}, {"", true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        Rig rig;
        rig.dir.write("Tervio-Client.dat", std::string("[PROGRAM INIT]\nTimed Statusbar=") + k.value +
                                               "\nVarelo Panel Button=" + k.value + "\n");
        TClient& c = rig.Start(false);
        EXPECT_EQ(c.Settings.TimedStatusbar, k.timedStatusbar);
        EXPECT_EQ(c.Settings.VareloPanelButton, k.vareloButton);
    }
}

TEST(Settings, ShippedValuesReachTheirTargetsAndAlternativeCaptionsTheButtons) {
    Rig rig;
    rig.dir.write("Tervio-Client.dat",
                  "[CONTACT DALVEK]\nURL of the Dalvek Server=panel.example.org\nDownload ask limit=-1\n"
                  "Browserstring=/usr/bin/firefox\n"
                  "[PROGRAM INIT]\nUpdate Directory=Neu\\Dateien\\\\\nName of XML file=Daten\\env.xml\n"
                  "The Files in the Support Mail=qelLog.txt;Logs\\b.txt\n"
                  "[XML HEADER]\nSoftware=KPV_9\n"
                  "[APPEARANCE]\nAlternative BarcodesRead Button Caption=Senden\n");
    TClient& c = rig.Start(false);
    EXPECT_EQ(c.Internet.Server(), "panel.example.org");
    EXPECT_EQ(c.Internet.Browser(), "/usr/bin/firefox");
    EXPECT_EQ(c.Settings.DownloadAskLimit, -1);
    EXPECT_EQ(c.Internet.DownloadFolder(), rig.dir.file("Neu/Dateien/"));
    EXPECT_EQ(c.Internet.XMLFileName(), rig.dir.file("Daten/env.xml"));
    EXPECT_EQ(c.Settings.FilesInSupportMail, "qelLog.txt;Logs/b.txt");
    EXPECT_EQ(c.Scanner.GetSoftware(), "KPV_9");
    EXPECT_EQ(rig.ui.ButtonCaptions, (std::map<client::Control, std::string>{{client::Control::btnSendBarcodes, "Senden"}}));
    EXPECT_TRUE(rig.LogTitles().empty());
}

TEST(Settings, NamesThatLeaveTheProgramFolderAreRefusedLoggedAndReplacedByTheirDefault) {
    struct Case {
        const char* key;
        const char* value;
        std::string (*path)(const TClient&);
        const char* expected;
    } cases[] = {
        {"Name of Log file", "/etc/passwd", [](const TClient& c) { return c.GetLogFilePath(); }, "qelLog.txt"},
        {"Update Directory", "D:\\Updates\\", [](const TClient& c) { return c.Internet.DownloadFolder(); }, "Update/"},
        {"Backup Directory", "..\\..\\home", [](const TClient& c) { return c.GetBackupPath(); }, "Backup/"},
        {"Backup Directory", "", [](const TClient& c) { return c.GetBackupPath(); }, "Backup/"},
        {"Name of Ini File", "a\\..\\..\\x.ini", [](const TClient& c) { return c.Settings.UserSettingsFile; },
         "Tervio-Client.ini"},
        {"Name of Stats file", "st\x01" "ats.txt", [](const TClient& c) { return c.GetStatsFilePath(); },
         "qelStats.txt"},
        {"Bitmap for Main Form", "\\\\server\\share\\logo.bmp",
         [](const TClient& c) { return c.GetMainBitmapPath(); }, ""},
        {"The Files in the Support Mail", "qelLog.txt;/etc/shadow",
         [](const TClient& c) { return c.GetAppFilePath(c.Settings.FilesInSupportMail); }, "qelLog.txt"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + "=" + k.value);
        Rig rig;
        rig.dir.write("Tervio-Client.dat", std::string("[PROGRAM INIT]\n") + k.key + "=" + k.value + "\n");
        TClient& c = rig.Start();
        EXPECT_EQ(k.path(c), rig.dir.folder() + k.expected);
        c.InitLogFiles();  // records of the load wait for the log
        EXPECT_EQ(rig.LogTitles(), std::vector<std::string>{"Setting refused"});
    }
}

TEST(Settings, AChangedUserFileNameIsWrittenAtExitAndTheOldFileNoLongerRead) {
    Rig rig;
    rig.dir.write("Tervio-Client.ini", "[SCANNER]\nScanner Port=COM7\n");
    rig.dir.write("Tervio-Client.dat", "[PROGRAM INIT]\nName of Ini File=Benutzer.ini\n");
    TClient& c = rig.Start();
    EXPECT_EQ(c.Scanner.GetPort(), "COM1");
    c.SaveUserSettings();
    EXPECT_TRUE(platform::fs::FileExists(rig.dir.file("Benutzer.ini")));
    EXPECT_EQ(rig.dir.read("Tervio-Client.ini"), "[SCANNER]\nScanner Port=COM7\n");
}

TEST(Settings, AChosenBrowserIsSavedButTheNextStartTakesTheShippedOne) {
    Rig rig;
    rig.dir.write("Tervio-Client.dat", "[CONTACT DALVEK]\nBrowserstring=/usr/bin/shipped\n");
    rig.Start().Internet.SetBrowser("/usr/bin/chosen");
    rig.client->SaveUserSettings();
    EXPECT_NE(rig.dir.read("Tervio-Client.ini").find("Browserstring=/usr/bin/chosen"), std::string::npos);
    EXPECT_EQ(rig.Start().Internet.Browser(), "/usr/bin/shipped");
}

TEST(Settings, ScannerParametersAreTheIntegerPairsInFileOrder) {
    Rig rig;
    rig.dir.write("Scanner Parameter.ini", "[Scanner Parameter]\n2=1\nx=5\n7=\n12=0x0C\n");
    TClient& c = rig.Start();
    TParameter params{{99, 99}};
    c.LoadScannerParameters(params);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].Number, 2);
    EXPECT_EQ(params[0].Value, 1);
    EXPECT_EQ(params[1].Number, 12);
    EXPECT_EQ(params[1].Value, 12);

    rig.dir.write("Tervio-Client.dat", "[PROGRAM INIT]\nParameter File Name=none.ini\n");
    rig.Start().LoadScannerParameters(params);
    EXPECT_TRUE(params.empty());
}

TEST(Settings, TheSentFlagReachesTheUserFileAtOnce) {
    Rig rig;
    TClient& c = rig.Start();
    ASSERT_TRUE(c.SetXMLFileSent(false));
    EXPECT_EQ(platform::IniFile(rig.dir.file("Tervio-Client.ini")).ReadString("PROGRAM INIT", "XML File was send", ""),
              "0");
    EXPECT_EQ(CountLines(rig.dir.read("qelUninstall.txt"), rig.dir.file("Tervio-Client.ini")), 1);
    // On the disk before it counts: the new file's bytes are flushed before its name goes over the old one,
    // and the folder after that.
    std::vector<std::string> steps;
    g_fileSteps = &steps;
    ASSERT_TRUE(c.SetXMLFileSent(true));
    g_fileSteps = nullptr;
    EXPECT_EQ(steps,
              (std::vector<std::string>{"fsync Tervio-Client.ini.tmp", "rename Tervio-Client.ini", "fsync folder"}));
    EXPECT_TRUE(rig.Start().Scanner.GetXMLFileSent());
}

TEST(Settings, AClientKilledRightAfterTheSentFlagWentFalseStartsWithItFalse) {
    Rig rig;
    rig.dir.write("Tervio-Client.ini", "[PROGRAM INIT]\nXML File was send=1\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TClient c(rig.dir.folder());
        c.LoadSettings(true);
        c.SetXMLFileSent(false);
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_FALSE(rig.Start().Scanner.GetXMLFileSent());
}

// The flag's default says "sent", and a reading would then start a new envelope over the one that waits,
// whose records are no longer on the scanner. A user file that cannot be read, or cannot even be looked at,
// says nothing; nor does one that does not state the flag (or is not there) of an envelope that is there: an
// envelope that may wait counts as unsent, the disk is not known to say so, and the log tells why.
TEST(Settings, AUserFileThatCannotBeReadOrStatesNoFlagDoesNotTakeAWaitingEnvelopeForSent) {
    using platform::fs::FileOp;
    const char* const flagSent = "[PROGRAM INIT]\r\nXML File was send=1\r\n";
    const struct Case {
        const char* what;
        const char* userFile;  // nullptr: none
        bool envelope;
        bool userFileNotRead, userFileNotLookedAt, envelopeNotLookedAt;
        bool sent, knownOnDisk;
        const char* logged;  // nullptr: nothing
    } cases[] = {
        {"the user file not read", flagSent, true, true, false, false, false, false, "User settings not read"},
        {"the user file neither read nor looked at", flagSent, true, true, true, false, false, false,
         "User settings not read"},
        {"the user file not read, the envelope not looked at", flagSent, true, true, false, true, false, false,
         "User settings not read"},
        {"the user file not read, no envelope", flagSent, false, true, false, false, true, false,
         "User settings not read"},
        {"the user file read", flagSent, true, false, false, false, true, true, nullptr},
        {"no user file", nullptr, true, false, false, false, false, false, "Sent flag not found"},
        {"no user file, the envelope not looked at", nullptr, true, false, false, true, false, false,
         "Sent flag not found"},
        {"a user file without the flag", "[SCANNER]\r\nScanner Port=COM7\r\n", true, false, false, false, false,
         false, "Sent flag not found"},
        {"a flag that is no number", "[PROGRAM INIT]\r\nXML File was send=yes\r\n", true, false, false, false,
         false, false, "Sent flag not found"},
        {"no user file, no envelope", nullptr, false, false, false, false, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        if (c.userFile) rig.dir.write("Tervio-Client.ini", c.userFile);
        if (c.envelope) rig.dir.write("qelXMLFile.xml", "<dalvek_envelope/>");
        // The user file fails once: what was read decides, not a second look that would go well.
        int reads = 0, looks = 0;
        platform::fs::SetFaultInjector([&](FileOp op, const std::string& path) {
            if (path == rig.dir.file("qelXMLFile.xml")) return op == FileOp::Examine && c.envelopeNotLookedAt;
            if (path != rig.dir.file("Tervio-Client.ini")) return false;
            if (op == FileOp::Read) return c.userFileNotRead && ++reads == 1;
            return op == FileOp::Examine && c.userFileNotLookedAt && ++looks == 1;
        });
        TClient& client = rig.Start();
        platform::fs::SetFaultInjector({});
        EXPECT_EQ(client.Scanner.GetXMLFileSent(), c.sent);
        EXPECT_EQ(client.XMLFileSentOnDisk(), c.knownOnDisk);
        client.InitLogFiles();
        EXPECT_EQ(rig.LogTitles(), c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
    }
}

// A start that could not read the user file (nor its deleted message ids) knows none of its values: a save
// writes those the run learned and the sent flag, and keeps what the file holds for the rest; the ids deleted
// in this run follow those of the file.
TEST(Settings, ASaveAfterAReadThatFailedKeepsWhatTheRunDidNotLearn) {
    struct Value {
        const char* section;
        const char* key;
        const char* value;
    };
    const Value held[] = {
        {"SCANNER", "Scanner Port", "COM7"},
        {"SCANNER", "Scanner Volume", "2"},
        {"SCANNER", "Scanner ID", "K358-0"},
        {"SCANNER", "Update scanner", "0"},
        {"SCANNER", "Scanner Software Version", "KPV 1.0"},
        {"SCANNER", "Scanner Operating System", "OS 2.1"},
        {"SCANNER", "Is Klicker", "1"},
        {"PROGRAM INIT", "News on Startup", "0"},
        {"PROGRAM INIT", "XML File was send", "1"},
        {"PROGRAM INIT", "Deleted Messages Count", "2"},
        {"PROGRAM INIT", "Deleted Message0", "17"},
        {"PROGRAM INIT", "Deleted Message1", "18"},
        {"CONTACT DALVEK", "Browserstring", "/usr/bin/chosen"},
        {"APPEARANCE", "Form Top", "300"},
        {"APPEARANCE", "Form Left", "400"},
    };
    const struct Case {
        const char* what;
        void (*learn)(TClient&, testsupport::RecordingUi&);
        std::vector<Value> learned;
        std::vector<Value> fileHolds = {};  // in place of the held values
        void (*screen)(testsupport::RecordingUi&) = nullptr;  // the screen the window is placed on
    } cases[] = {
        {"nothing learned", [](TClient&, testsupport::RecordingUi&) {}, {}},
        {"the news at start switched on", [](TClient& c, testsupport::RecordingUi&) { c.miShowStartNewsClick(); },
         {{"PROGRAM INIT", "News on Startup", "1"}}},
        {"another browser found",
         [](TClient& c, testsupport::RecordingUi&) { c.Internet.SetBrowser("/usr/bin/other"); },
         {{"CONTACT DALVEK", "Browserstring", "/usr/bin/other"}}},
        {"the window moved", [](TClient&, testsupport::RecordingUi& ui) { ui.WindowLeft = 10; },
         {{"APPEARANCE", "Form Left", "10"}, {"APPEARANCE", "Form Top", "90"}}},
        {"messages deleted", [](TClient& c, testsupport::RecordingUi&) { c.Messages->DeletedIDs = {"18", "19"}; },
         {{"PROGRAM INIT", "Deleted Messages Count", "3"}, {"PROGRAM INIT", "Deleted Message2", "19"}}},
        // The loader could not load the scanner software: the update flag goes down.
        {"a scanner-software load decided the update flag",
         [](TClient& c, testsupport::RecordingUi&) { c.UpdateRun.SetScannerUpdateResult(false); },
         {{"SCANNER", "Update scanner", "0"}},
         {{"SCANNER", "Update scanner", "1"}}},
        // The window stands where the screen let it, not where the start put it, and the user leaves it there.
        {"the window kept on a small screen",
         [](TClient&, testsupport::RecordingUi& ui) {
             EXPECT_EQ(ui.WindowLeft, 100);  // not at 120 and 90, where the start asked for it
             EXPECT_EQ(ui.WindowTop, 50);
         },
         {},
         {},
         [](testsupport::RecordingUi& ui) {
             ui.ScreenRight = 100;
             ui.ScreenBottom = 50;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig rig;
        if (k.screen) k.screen(rig.ui);
        std::map<std::pair<std::string, std::string>, std::string> holds;
        for (const Value& v : k.fileHolds) holds[{v.section, v.key}] = v.value;
        std::string user, section;
        for (const Value& v : held) {
            if (v.section != section) user += "[" + (section = v.section) + "]\r\n";
            const auto instead = holds.find({v.section, v.key});
            user += std::string(v.key) + "=" + (instead != holds.end() ? instead->second : v.value) + "\r\n";
        }
        rig.dir.write("Tervio-Client.ini", user);
        const std::string ini = rig.dir.file("Tervio-Client.ini");
        platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
            return op == platform::fs::FileOp::Read && path == ini;
        });
        TClient& c = rig.Start();
        c.Messages = std::make_unique<client::TMessages>();
        c.LoadDeletedMessages();
        platform::fs::SetFaultInjector({});
        ASSERT_EQ(c.Scanner.GetPort(), "COM1");  // the default, in memory only
        k.learn(c, rig.ui);
        c.FormDestroy();

        const platform::IniFile saved(ini);
        EXPECT_TRUE(saved.ValueExists("VERSION", "Dalvek Client"));  // the save ran
        std::map<std::pair<std::string, std::string>, std::string> expected;
        for (const Value& v : held) expected[{v.section, v.key}] = v.value;
        for (const Value& v : k.fileHolds) expected[{v.section, v.key}] = v.value;
        for (const Value& v : k.learned) expected[{v.section, v.key}] = v.value;
        for (const auto& [name, value] : expected)
            EXPECT_EQ(saved.ReadString(name.first, name.second, "?"), value) << name.second;
    }
}

// An update names another user file while an envelope waits: that file holds no flag until it is written there.
// The update's load writes it at once. A start that finds no flag beside an envelope (that write failed and the
// client ended before its next save, or the launcher installed the shipped file while no client ran) takes the
// envelope for unsent: its records are no longer on the scanner, and a new envelope would replace them. The
// price is that an envelope the server has accepted goes out again when its flag is not found.
TEST(Settings, AUserFileRenamedByAnUpdateDoesNotTakeAWaitingEnvelopeForSent) {
    const struct Case {
        const char* what;
        bool sent;        // the envelope's state before the update
        bool loaded;      // the running client loaded the new shipped file; else it was installed while none ran
        bool writeFails;  // the new user file cannot be written during that load
        bool sentAtNextStart, knownAtNextStart;
    } cases[] = {
        {"an unsent envelope, the new file written by the update's load", false, true, false, false, true},
        {"an unsent envelope, the new file not written", false, true, true, false, false},
        {"an unsent envelope, the shipped file installed while no client ran", false, false, false, false, false},
        {"an accepted envelope, the new file written by the update's load", true, true, false, true, true},
        {"an accepted envelope, the shipped file installed while no client ran", true, false, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig rig;
        rig.dir.write("qelXMLFile.xml", "<dalvek_envelope/>");
        TClient& c = rig.Start();
        ASSERT_TRUE(c.SetXMLFileSent(false));
        if (k.sent) {
            ASSERT_TRUE(c.SetXMLFileSent(true));
        }
        ASSERT_TRUE(c.XMLFileSentOnDisk());
        rig.dir.write("Tervio-Client.dat", "[PROGRAM INIT]\r\nName of Ini File=Benutzer.ini\r\n");
        const std::string renamed = rig.dir.file("Benutzer.ini");
        if (k.loaded) {
            platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
                return k.writeFails && op == platform::fs::FileOp::Write && path == renamed;
            });
            c.LoadSettings(false);
            platform::fs::SetFaultInjector({});
            EXPECT_EQ(c.XMLFileSentOnDisk(), !k.writeFails);
            EXPECT_EQ(platform::IniFile(renamed).ReadString("PROGRAM INIT", "XML File was send", ""),
                      k.writeFails ? "" : k.sent ? "1" : "0");
            EXPECT_EQ(c.Scanner.GetXMLFileSent(), k.sent);
        }
        // The client ends without a save: killed, crashed, or its save failed.
        TClient& next = rig.Start();
        EXPECT_EQ(next.Settings.UserSettingsFile, renamed);
        EXPECT_EQ(next.Scanner.GetXMLFileSent(), k.sentAtNextStart);
        EXPECT_EQ(next.XMLFileSentOnDisk(), k.knownAtNextStart);
        next.InitLogFiles();
        const std::vector<std::string> told = {"Sent flag not found"};
        EXPECT_EQ(rig.LogTitles(), k.knownAtNextStart ? std::vector<std::string>{} : told);
        if (!k.knownAtNextStart && !next.lfLogFile.Records().empty()) {
            // Which file holds no flag, and which envelope counts as unsent.
            const std::string& why = next.lfLogFile.Records().front().Description;
            EXPECT_NE(why.find(renamed), std::string::npos) << why;
            EXPECT_NE(why.find(rig.dir.file("qelXMLFile.xml") + " counts as unsent"), std::string::npos) << why;
        }
    }
}

// An update names another envelope file while one waits unsent: the waiting envelope, whose records are no
// longer on the scanner, moves to the new name with its note, so that the next reading extends it and the
// next start finds it. One the server accepted stays where it is. Where it cannot move, the run keeps the old
// name and says why.
TEST(Settings, AnEnvelopeRenamedByAnUpdateTakesItsWaitingRecordsAlong) {
    const std::string envelope = "<dalvek_envelope/>", note = "K1\tsaved\n";
    const struct Case {
        const char* what;
        bool sent;
        std::string occupied;  // a file already under the new name
        bool renameFails;
        bool moved;
    } cases[] = {
        {"an unsent envelope", false, "", false, true},
        {"an accepted envelope", true, "", false, false},
        {"an unsent envelope, another under the new name", false, "Neu.xml", false, false},
        {"an unsent envelope, a note under the new name", false, "Neu.xml.uncleared", false, false},
        {"an unsent envelope that cannot be renamed", false, "", true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig rig;
        rig.dir.write("qelXMLFile.xml", envelope);
        rig.dir.write("qelXMLFile.xml.uncleared", note);
        if (!k.occupied.empty()) rig.dir.write(k.occupied, "there before");
        rig.dir.write("Tervio-Client.ini", "[PROGRAM INIT]\r\nXML File was send=1\r\n");
        TClient& c = rig.Start();
        c.InitLogFiles();
        ASSERT_TRUE(c.SetXMLFileSent(k.sent));
        rig.dir.write("Tervio-Client.dat", "[PROGRAM INIT]\r\nName of XML file=Neu.xml\r\n");
        platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
            return k.renameFails && op == platform::fs::FileOp::Rename && path == rig.dir.file("qelXMLFile.xml");
        });
        c.LoadSettings(false);
        platform::fs::SetFaultInjector({});

        const bool waiting = !k.sent;
        EXPECT_EQ(platform::fs::FileExists(rig.dir.file("qelXMLFile.xml")), !k.moved);
        EXPECT_EQ(c.Internet.XMLFileName(), rig.dir.file(waiting && !k.moved ? "qelXMLFile.xml" : "Neu.xml"));
        EXPECT_EQ(rig.LogTitles(), waiting && !k.moved ? std::vector<std::string>{"Envelope not moved"}
                                                       : std::vector<std::string>{});
        if (k.moved) {
            EXPECT_EQ(rig.dir.read("Neu.xml"), envelope);
            EXPECT_EQ(rig.dir.read("Neu.xml.uncleared"), note);
            const std::string deinstall = rig.dir.read("qelUninstall.txt");
            EXPECT_NE(deinstall.find(rig.dir.file("Neu.xml") + "\r\n"), std::string::npos) << deinstall;
            EXPECT_NE(deinstall.find(rig.dir.file("Neu.xml.uncleared") + "\r\n"), std::string::npos) << deinstall;
            // The client ends without a save: the next start finds the envelope waiting under its new name.
            TClient& next = rig.Start();
            EXPECT_EQ(next.Internet.XMLFileName(), rig.dir.file("Neu.xml"));
            EXPECT_FALSE(next.Scanner.GetXMLFileSent());
        }
    }
}

TEST(Settings, AUserFileThatCannotBeWrittenIsLoggedAndOneThatCannotBeReadIsNotReplaced) {
    Rig rig;
    TClient& c = rig.Start();
    c.InitLogFiles();
    c.InstallExceptionLogger();
    const std::string ini = rig.dir.file("Tervio-Client.ini");
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        return op == platform::fs::FileOp::Write && path == ini;
    });
    EXPECT_THROW(c.SaveUserSettings(), client::TSettingsWriteError);
    c.FormDestroy();
    // An unsent flag counts only once it is on the disk; "sent" holds in memory all the same, but is not
    // taken for what the disk holds.
    ASSERT_TRUE(c.Scanner.GetXMLFileSent());
    EXPECT_FALSE(c.SetXMLFileSent(false));
    EXPECT_TRUE(c.Scanner.GetXMLFileSent());
    c.Scanner.SetXMLFileSent(false);
    EXPECT_FALSE(c.SetXMLFileSent(true));
    EXPECT_TRUE(c.Scanner.GetXMLFileSent());
    EXPECT_FALSE(c.XMLFileSentOnDisk());
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(rig.LogTitles(),
              (std::vector<std::string>{"client::TSettingsWriteError in TfHauptfenster", "Sent flag not saved",
                                        "Sent flag not saved"}));
    EXPECT_NE(c.lfLogFile.Records()[0].Description.find(ini), std::string::npos);  // the message names the file

    rig.dir.write("Tervio-Client.ini", "[SCANNER]\nScanner Port=COM9\n");
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        return op == platform::fs::FileOp::Read && path == ini;
    });
    EXPECT_THROW(c.SaveUserSettings(), client::TSettingsWriteError);
    EXPECT_FALSE(c.SetXMLFileSent(true));
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(rig.dir.read("Tervio-Client.ini"), "[SCANNER]\nScanner Port=COM9\n");
}

TEST(Settings, TheShippedFileTheBuildWritesReadsWithoutRefusalsAndMatchesTheDefaults) {
    const char* bin = std::getenv("TERVIO_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    Rig shipped, bare;
    std::string bytes;
    ASSERT_TRUE(platform::fs::ReadFile(std::string(bin) + "/Tervio-Client.dat", bytes));
    shipped.dir.write("Tervio-Client.dat", bytes);
    TClient& a = shipped.Start();
    TClient& b = bare.Start();
    a.InitLogFiles();
    EXPECT_TRUE(shipped.LogTitles().empty());
    EXPECT_NE(a.Internet.Server().find("example."), std::string::npos);
    EXPECT_NE(a.Settings.HotlineAddress.find("@example."), std::string::npos);
    // Apart from the folder, every value is the built-in default.
    EXPECT_EQ(a.Internet.Server(), b.Internet.Server());
    EXPECT_EQ(a.Settings.DalvekHomepage, b.Settings.DalvekHomepage);
    EXPECT_EQ(a.Settings.HotlinePhoneNumber, b.Settings.HotlinePhoneNumber);
    EXPECT_EQ(a.Settings.UpdateDirectory, b.Settings.UpdateDirectory);
    EXPECT_EQ(a.Settings.BackupDirectory, b.Settings.BackupDirectory);
    EXPECT_EQ(a.Settings.FilesInSupportMail, b.Settings.FilesInSupportMail);
    EXPECT_EQ(a.Settings.TimedStatusbar, b.Settings.TimedStatusbar);
    EXPECT_EQ(a.Settings.ShowFindScannerButton, b.Settings.ShowFindScannerButton);
    EXPECT_EQ(a.Settings.SearchUpdatesWhileSending, b.Settings.SearchUpdatesWhileSending);
    EXPECT_EQ(a.Internet.BarcodesSendPage(), b.Internet.BarcodesSendPage());
    EXPECT_EQ(a.Internet.MaintaincePage(), b.Internet.MaintaincePage());
    EXPECT_EQ(a.Scanner.GetKlickerSerialPrefix(), b.Scanner.GetKlickerSerialPrefix());
}
