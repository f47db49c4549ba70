#include <gtest/gtest.h>

#include "common/HouseholdFiles.h"
#include "platform/AppInstances.h"
#include "platform/IniFile.h"
#include "support/TempDir.h"

using MyMethods::IsHouseholdFile;
using MyMethods::IsRunTimeFile;
using MyMethods::ReadHouseholdFiles;
using MyMethods::THouseholdFiles;

TEST(HouseholdFiles, NamesThatWouldReplaceAFileOfTheHousehold) {
    const THouseholdFiles files{"qelXMLFile.xml", "Tervio-Client.ini", "qelLog.txt", "qelStats.txt", "qelUninstall.txt"};
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        {"qelXMLFile.xml", true},
        {"QELXMLFILE.XML", true},
        {"qelXMLFile.xml.uncleared", true},
        {"qelXMLFile-set-aside-20090315-143045.xml", true},
        {"qelXMLFile-set-aside-20090315-143045-2.xml", true},
        {"QELXMLFILE-SET-ASIDE-20090315-143045.XML", true},
        {"qelxmlfile-Set-Aside-20090315-143045.xml", true},
        {"Tervio-Client.ini", true},
        {"qelLog.txt", true},
        {"qelStats.txt", true},
        {"qelUninstall.txt", true},
        {"qelXMLFile.xml.bak", false},
        {"qelXMLFile-set-aside-20090315-143045.txt", false},
        {"qelXMLFile-2.xml", false},
        {"news.xml", false},
        {"Tervio-Client.dat", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsHouseholdFile(files, c.name), c.own) << c.name;

    // An envelope without an extension: its set-aside copies have none either.
    const THouseholdFiles bare{"envelope", "", "", "", ""};
    EXPECT_TRUE(IsHouseholdFile(bare, "envelope-set-aside-20090315-143045"));
    EXPECT_FALSE(IsHouseholdFile(bare, ""));
    // One in a folder of its own cannot be reached by a plain name.
    const THouseholdFiles nested{"data/envelope.xml", "", "", "", ""};
    EXPECT_FALSE(IsHouseholdFile(nested, "envelope.xml"));
}

// One routine names an envelope set aside, and the rule reads every such name back: a name that only begins
// with a dot has no extension, and a dot in a folder's name is none either.
TEST(HouseholdFiles, EveryEnvelopeSetAsideIsTheHouseholds) {
    const struct {
        const char* envelope;
        const char* aside;
    } cases[] = {
        {"qelXMLFile.xml", "qelXMLFile-set-aside-20090315-143045.xml"},
        {"envelope", "envelope-set-aside-20090315-143045"},
        {".x", ".x-set-aside-20090315-143045"},
        {".x.xml", ".x-set-aside-20090315-143045.xml"},
        {"x.", "x-set-aside-20090315-143045."},
        {"data/.x", "data/.x-set-aside-20090315-143045"},
        {"data.d/x", "data.d/x-set-aside-20090315-143045"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.envelope);
        EXPECT_EQ(MyMethods::SetAsideEnvelopeName(c.envelope, "20090315-143045"), c.aside);
        const THouseholdFiles files{c.envelope, "", "", "", ""};
        EXPECT_TRUE(IsHouseholdFile(files, c.aside));
        EXPECT_TRUE(IsHouseholdFile(files, MyMethods::SetAsideEnvelopeName(c.envelope, "20090315-143045-2")));
    }
    const THouseholdFiles hidden{".x", "", "", "", ""};
    EXPECT_FALSE(IsHouseholdFile(hidden, "-set-aside-20090315-143045.x"));
    EXPECT_FALSE(IsHouseholdFile(hidden, ".y-set-aside-20090315-143045"));
}

TEST(HouseholdFiles, ReadFromTheShippedSettingsWithTheirDefaults) {
    testsupport::TempDir dir;
    dir.write("Tervio-Client.dat",
              "[PROGRAM INIT]\r\nName of XML file=envelope.xml\r\nName of Ini File=../elsewhere.ini\r\n"
              "Name of Log file=logs\\log.txt\r\n");
    const platform::IniSnapshot ini(dir.file("Tervio-Client.dat"));
    const THouseholdFiles files = ReadHouseholdFiles(ini);
    EXPECT_EQ(files.Envelope, "envelope.xml");
    EXPECT_EQ(files.UserSettings, "Tervio-Client.ini");  // a name outside the program folder keeps the default
    EXPECT_EQ(files.Log, "logs/log.txt");
    EXPECT_EQ(files.Statistics, "qelStats.txt");
    EXPECT_EQ(files.DeinstallList, "qelUninstall.txt");
}

// What the programs make in the program folder while they run: the locks of both programs (by the client's
// program name the settings give), the folder probe, the launcher's record of versions, temporary files and
// scratch folders.
TEST(HouseholdFiles, NamesOfTheFilesTheProgramsMakeWhileTheyRun) {
    testsupport::TempDir dir;
    const std::string folder = dir.folder();
    const struct {
        const char* client;
        const char* name;
        bool own;
    } cases[] = {
        {"Tervio-Client", ".Tervio-Client.instance", true},
        {"Tervio-Client", ".TERVIO-CLIENT.INSTANCE", true},
        {"Tervio-Client", ".Tervio-Launcher.instance", true},
        {"Client2", ".Client2.instance", true},
        {"Client2", ".Tervio-Client.instance", false},
        {"Tervio-Client", "qelWriteTest.tmp", true},
        {"Tervio-Client", ".Tervio-Launcher.versions", true},
        {"Tervio-Client", "qelXMLFile.xml.tmp-a1B2c3", true},
        {"Tervio-Client", ".cab-k3Xz9q", true},
        {"Tervio-Client", "Tervio-Client.instance", false},
        {"Tervio-Client", "Tervio-Client", false},
        {"Tervio-Client", "qelWriteTest.txt", false},
        {"Tervio-Client", "news.xml", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsRunTimeFile(folder, c.client, c.name), c.own) << c.client << " " << c.name;
    // The locks are the very files the single-instance guard takes.
    for (const char* program : {"Tervio-Client", "Tervio-Launcher"}) {
        const std::string lock = platform::AppInstances::LockFilePath(folder + program);
        EXPECT_TRUE(IsRunTimeFile(folder, "Tervio-Client", lock.substr(lock.rfind('/') + 1))) << lock;
    }
}
