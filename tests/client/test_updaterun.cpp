#include <gtest/gtest.h>

#include <filesystem>

#include "client/UpdateRig.h"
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
};

}  // namespace

// Every arrived file by the first rule that fits: unsigned program files go, the client's own executable
// stays for the launcher, executables and settings get a backup, scanner software waits, the rest moves.
TEST_F(UpdateRun, EveryArrivedFileByItsRule) {
    const std::string newClient = Elf + " new client";
    const std::string newDat = ShippedSettings() + "Timed Statusbar=0\r\n";
    Offer("Tervio-Client", {{"Tervio-Client", newClient}, Signed("Tervio-Client", newClient)});
    OfferFile("tool.exe", "MZ unsigned tool");
    Offer("print.dll", {{"print.dll", "MZ print"}, {"print.dll.p7s", SignatureOf(Stranger(), "MZ print")}});
    OfferFile("helper", Elf + " helper");
    Offer("Tervio-Client.dat", {{"Tervio-Client.dat", newDat}, Signed("Tervio-Client.dat", newDat)});
    OfferFile("Settings.DAT", "[a]\r\n");
    OfferFile("x.dat", "[x]\r\n");
    Offer("hexagon.dll", {{"hexagon.dll", "MZ hexagon"}, Signed("hexagon.dll", "MZ hexagon")});
    OfferFile("abc.s32", "not scanner software: the extension is S32");
    Offer("news", {{"news.xml", "<news/>"}, {"lonely.p7s", SignatureOf(*publisher, "<news/>")}}, 0);
    program.write("x.dat", "[old x]\r\n");
    ASSERT_TRUE(client->Settings.TimedStatusbar);

    CheckBoth();

    EXPECT_EQ(ui.LastStatus(), "Das Update ist beendet");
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
    EXPECT_FALSE(InProgram("tool.exe"));
    EXPECT_FALSE(InProgram("x"));
    EXPECT_FALSE(InUpdate("tool.exe"));
    EXPECT_FALSE(std::filesystem::exists(outside / "escaped-x"));
    EXPECT_EQ(std::filesystem::exists("/etc/x"), etcHadIt);
    // Nothing but what the rules allow: a refused cabinet itself stays data of the update.
    for (const auto& e : std::filesystem::directory_iterator(program.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "Update" || name == "Backup" || name.starts_with("Tervio-Client") ||
                    name.starts_with("qel") || name.ends_with(".cab"))
            << name;
    }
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
                   r.Offer("tool.exe", {{"tool.exe", "MZ tool"}, {"tool.exe.p7s", r.SignatureOf(r.Stranger(), "MZ tool")}});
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
