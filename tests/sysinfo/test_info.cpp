/*
 * Tests TInfo, which builds a system report with German texts from the facts given to it in
 * TInfoFacts. The fixture replaces each fact with a lambda that reads the fixture's own fields
 * when it is called. A test therefore changes a field and then creates or asks a TInfo, and
 * counters record how often the process snapshot and the port walk are taken. A fact left null
 * makes TInfo use the system's own source, which the later tests run against this machine. A bound
 * message catalogue changes only the texts it translates.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/Translation.h"
#include "support/TempDir.h"
#include "sysinfo/Info.h"

namespace {

using platform::KnownPort;
using platform::ProcessEntry;

// Like the lister ports of the COM port tests, but always on the USB bus.
KnownPort Port(int number, const std::string& description, bool present) {
    KnownPort port;
    port.Number = number;
    port.Name = "COM" + std::to_string(number);
    port.Description = description;
    port.Bus = "usb";
    port.Present = present;
    return port;
}

// Runs each test in a working folder of its own, apart from the program folder that holds "VSFiles.txt".
class InfoTest : public ::testing::Test {
protected:
    // The working folder moves into a TempDir of its own, so a list found there can be told apart
    // from the program folder's list. TearDown restores it before the TempDirs are removed.
    void SetUp() override {
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(work.path());
        // The lambdas capture this, so a field changed after TInfo is built still takes effect on
        // the next call.
        facts.OS.ProductName = [this] { return product_name; };
        facts.OS.ServicePack = [] { return std::string(); };
        facts.OS.Version = [this] { return version; };
        facts.IsAdministrator = [this] { return admin; };
        facts.Processes = [this] {
            ++snapshots;
            return processes;
        };
        // Throws when the flag is set, to act as a failing query; otherwise it copies the product
        // and reports whether there is one.
        facts.AntiVirusProduct = [this](platform::SecurityProduct& p) {
            if (antivirus_fails) throw std::runtime_error("no security centre");
            if (antivirus) p = *antivirus;
            return antivirus.has_value();
        };
        facts.FirewallProduct = [this](platform::SecurityProduct& p) {
            if (firewall_fails) throw std::runtime_error("query failed");
            if (firewall) p = *firewall;
            return firewall.has_value();
        };
        facts.ProgramFolder = [this] { return program.path().string(); };
        // Returns 1 for "no version", or 0 with the numbers 2.1.0.7. It records the path asked
        // for, so a test can check which file spelling was found.
        facts.FileVersionNumbers = [this](const std::string& file, std::int32_t& a, std::int32_t& b,
                                          std::int32_t& c, std::int32_t& d) {
            versioned_file = file;
            if (!has_version) return 1;
            a = 2, b = 1, c = 0, d = 7;
            return 0;
        };
        facts.Ports = [this] {
            ++port_walks;
            return ports;
        };
    }
    void TearDown() override { std::filesystem::current_path(old_cwd); }

    testsupport::TempDir work, program;
    std::filesystem::path old_cwd;
    TInfoFacts facts;
    std::string product_name = "Debian GNU/Linux 12 (bookworm)";
    platform::OSVersionNumbers version{6, 1, 0};
    bool admin = true;
    std::vector<ProcessEntry> processes = {{1, {"systemd"}}, {812, {"clamd"}}, {900, {"bash"}}};
    std::optional<platform::SecurityProduct> antivirus, firewall;
    bool antivirus_fails = false, firewall_fails = false, has_version = true;
    std::string versioned_file;
    std::vector<KnownPort> ports;
    int snapshots = 0, port_walks = 0;
};

TEST_F(InfoTest, FullReportInOrderWithAdministratorRights) {
    ports = {Port(10, "USB-Serial Controller", false), Port(1, "Klicker Cradle", true)};
    program.write("LOADDLL.SO", "plugin");
    program.write("VSFiles.txt", "avguard\r\nClamD\r\n");
    TInfo info(facts);
    info.LastPort = "COM1";
    // The OS line carries the rights; the browser line has an empty version. The ports are sorted,
    // with a blank line after them, then come the stubbed loader version and the last port. The
    // security centre is not asked on a non-XP name, so "ClamD" from the list, matched against the
    // "clamd" process, gives the scanner line.
    EXPECT_EQ(info.GetSystemReport(),
              "Debian GNU/Linux 12 (bookworm)  (mit Administratorrechten)\r\n"
              "Microsoft Internet Explorer \r\n"
              "+ COM1 Klicker Cradle\r\n"
              "- COM10 USB-Serial Controller\r\n"
              "\r\n"
              "Version der LoadDll: 2.1.0.7\r\n"
              "Der letzte von Tervio Client benutzte Port: COM1\r\n"
              "Sicherheitscenter\r\n"
              "Virenscanner gefunden\r\n");
    EXPECT_EQ(versioned_file, program.file("LOADDLL.SO"));
    EXPECT_EQ(port_walks, 2);  // all ports, then the present ones
}

TEST_F(InfoTest, BareReportWithoutRightsPortsLoaderOrSearch) {
    admin = false;
    program.write("VSFiles.txt", "clamd \r\n");  // the trailing blank is part of the name
    TInfo info(facts);
    // With no ports, the list is only the blank separator. A missing loader gives an empty line,
    // and no LastPort leaves nothing after the colon. "clamd " matches no process, so the last
    // line is empty.
    EXPECT_EQ(info.GetSystemReport(),
              "Debian GNU/Linux 12 (bookworm)  (ohne Administratorrechten)\r\n"
              "Microsoft Internet Explorer \r\n"
              "\r\n"
              "\r\n"
              "Der letzte von Tervio Client benutzte Port: \r\n"
              "Sicherheitscenter\r\n"
              "\r\n");
    // Each call gathers everything anew.
    ports = {Port(2, "Modem", true)};
    // Ports set after construction appear in the next report.
    EXPECT_NE(info.GetSystemReport().find("+ COM2 Modem\r\n\r\n"), std::string::npos);
}

TEST_F(InfoTest, ProcessNamesMatchInAnyLetterCaseButExactly) {
    TInfo info(facts);
    struct Case { const char* name; bool running; };
    // The letter case is ignored, but blanks and partial names are not, and an empty name never
    // matches.
    const Case cases[] = {{"clamd", true}, {"CLAMD", true}, {"Bash", true}, {"clamd ", false},
                          {" clamd", false}, {"clam", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(info.IsProcessRunning(c.name), c.running) << '"' << c.name << '"';

    EXPECT_FALSE(info.IsVirusScannerRunning());  // no list
    // Both LF and CRLF separate names, and a last line with no line end still counts.
    program.write("VSFiles.txt", "avguard\nnod32\r\n\r\nCLAMD");
    snapshots = 0;
    EXPECT_TRUE(info.IsVirusScannerRunning());
    EXPECT_EQ(snapshots, 1);  // one snapshot for the whole list
    program.write("VSFiles.txt", "avguard\r\nclamd \r\n");
    // The trailing blank in "clamd " again prevents a match, although "avguard" is also absent.
    EXPECT_FALSE(info.IsVirusScannerRunning());
}

TEST_F(InfoTest, VirusScannerListComesFromTheProgramFolderAndOnlyItsHeadIsRead) {
    TInfo info(facts);
    // A list in the folder we were started from is none of ours.
    work.write("VSFiles.txt", "clamd\r\n");
    snapshots = 0;
    EXPECT_FALSE(info.IsVirusScannerRunning());
    // Without a list in the program folder, no snapshot is taken at all.
    EXPECT_EQ(snapshots, 0);

    std::string many, thousand_less_one;
    // 100000 lines run past both the line limit and the byte limit.
    for (int i = 0; i < 100000; ++i) many += "scanner" + std::to_string(i) + "\r\n";
    for (int i = 0; i < 999; ++i) thousand_less_one += "x\r\n";
    struct Case {
        const char* what;
        std::string list;
        bool found;
    } cases[] = {
        {"a long list costs one snapshot", many, false},
        {"the thousandth line counts", thousand_less_one + "clamd\r\n", true},
        {"the lines after the thousandth are not read", thousand_less_one + "x\r\nclamd\r\n", false},
        {"nor is a line that the byte limit cuts", std::string(64 * 1024 - 3, 'x') + "\nclamd\r\n", false},
        {"a line that ends at the byte limit counts", std::string(64 * 1024 - 6, 'x') + "\nclamd\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program.write("VSFiles.txt", c.list);
        snapshots = 0;
        EXPECT_EQ(info.IsVirusScannerRunning(), c.found);
        EXPECT_EQ(snapshots, 1);
    }
}

TEST_F(InfoTest, VirusScannerListAgainstTheRealProcesses) {
    facts.Processes = nullptr;  // the system's own snapshot, which holds this test program
    TInfo info(facts);
    // The kernel's command name of this program is cut to "sysinfo_test_in": no name of a process.
    program.write("VSFiles.txt", "sysinfo_test_in\r\nsysinfo_test_info \r\n");
    EXPECT_FALSE(info.IsVirusScannerRunning());
    // The name is found in another letter case by the program's full name, not by the kernel's
    // command name, which is cut to 15 characters.
    program.write("VSFiles.txt", "no-such-scanner\r\nSYSINFO_Test_Info\r\n");
    EXPECT_TRUE(info.IsVirusScannerRunning());
}

TEST_F(InfoTest, Windows2000NumbersSkipThePortList) {
    ports = {Port(1, "Klicker Cradle", true)};
    version = {5, 0, 2195};
    TInfo info(facts);
    // Version 5.0 returns empty text without walking the ports at all.
    EXPECT_EQ(info.GetCOMPortList(), "");
    EXPECT_EQ(port_walks, 0);
    version = {5, 1, 2600};
    // The same TInfo reads the new version at call time and lists the port.
    EXPECT_EQ(info.GetCOMPortList(), "+ COM1 Klicker Cradle\r\n");
}

TEST_F(InfoTest, SecurityCentreOnlyOnWindowsXp) {
    antivirus = platform::SecurityProduct{"Avira", "AntiVir", "8.1", true};
    firewall = platform::SecurityProduct{"Microsoft", "Windows Firewall", "5.1", true};
    program.write("VSFiles.txt", "clamd\r\n");

    {  // Not XP: the security centre is not asked, the process check decides, no firewall line.
        TInfo info(facts);
        TSecurityInfo security;
        info.GetVirusProtectionAndFireWall(security);
        // On the Debian name, the clamd process gives the scanner text.
        EXPECT_EQ(security.VirusProtection, "Virenscanner gefunden");
        EXPECT_EQ(security.FireWall, "");
    }
    product_name = "Microsoft Windows XP";
    {
        TInfo info(facts);
        TSecurityInfo security;
        snapshots = 0;
        info.GetVirusProtectionAndFireWall(security);
        // The antivirus text joins manufacturer, name and version with ", " and ends in "\n\r",
        // which the report keeps before its own CRLF. The firewall text adds "Enabled: True" or
        // "Enabled: False" before the version. The report ends with the firewall text and no line
        // end.
        EXPECT_EQ(security.VirusProtection, "Avira, AntiVir, 8.1\n\r");
        EXPECT_EQ(security.FireWall, "Microsoft, Windows Firewall, Enabled: True, 5.1");
        EXPECT_EQ(snapshots, 0);  // the list is not read
        const auto report = info.GetSystemReport();
        EXPECT_EQ(report.substr(report.find("Sicherheitscenter")),
                  "Sicherheitscenter\r\nAvira, AntiVir, 8.1\n\r\r\nMicrosoft, Windows Firewall, Enabled: True, 5.1");
    }
    {  // No antivirus product: the process check decides; the firewall stays.
        antivirus.reset();
        firewall->Enabled = false;
        TInfo info(facts);
        TSecurityInfo security;
        info.GetVirusProtectionAndFireWall(security);
        EXPECT_EQ(security.VirusProtection, "Virenscanner gefunden");
        EXPECT_EQ(security.FireWall, "Microsoft, Windows Firewall, Enabled: False, 5.1");
    }
    {  // A failing firewall query keeps the antivirus text found before it.
        antivirus = platform::SecurityProduct{"Avira", "AntiVir", "8.1", true};
        firewall_fails = true;
        TInfo info(facts);
        TSecurityInfo security;
        info.GetVirusProtectionAndFireWall(security);
        EXPECT_EQ(security.VirusProtection, "Avira, AntiVir, 8.1\n\r");
        EXPECT_EQ(security.FireWall, "");
    }
    {  // A security centre that fails at once: the process check decides.
        // The throwing security centre falls back to the process list, which still holds "clamd".
        antivirus_fails = true;
        TInfo info(facts);
        TSecurityInfo security;
        info.GetVirusProtectionAndFireWall(security);
        EXPECT_EQ(security.VirusProtection, "Virenscanner gefunden");
    }
}

TEST_F(InfoTest, LoaderControlIsFoundInAnyLetterCase) {
    TInfo info(facts);
    EXPECT_EQ(info.GetLoadDllVersionText(), "");
    // A folder with the loader's name is skipped, not versioned.
    std::filesystem::create_directory(program.path() / "Loaddll.so");  // a folder is no file
    EXPECT_EQ(info.GetLoadDllVersionText(), "");
    program.write("LoadDll.SO", "plugin");
    has_version = false;
    // A non-zero result from the version reader gives the "No version specification" text.
    EXPECT_EQ(info.GetLoadDllVersionText(), "Version der LoadDll: No version specification");
    // The search ignores letter case but passes on the name as it is spelled on disk.
    EXPECT_EQ(versioned_file, program.file("LoadDll.SO"));
}

TEST_F(InfoTest, ComputerInformationPassesThrough) {
    TInfo info(facts);
    EXPECT_EQ(info.OS()->VersionMajor(), 6);
    EXPECT_EQ(info.OS()->ProductName(), product_name);
    EXPECT_EQ(info.Misc()->IEVersion(), "");
    auto* os = info.OS();
    info.SetOS(nullptr);  // ignored: the component keeps its own object
    EXPECT_EQ(info.OS(), os);
    info.SetReadOnly(false);
    EXPECT_FALSE(info.ReadOnly());
    // SetReadOnly on the component reaches the CPU object too.
    EXPECT_FALSE(info.CPU()->ReadOnly());
    int raised = 0;
    info.SetOnTimeChange([&](TJvComputerInfoEx&) { ++raised; });
    ASSERT_TRUE(info.OnTimeChange());
    info.OnTimeChange()(*info.ComputerInfo);
    EXPECT_EQ(raised, 1);
    // A handler that was never set stays empty.
    EXPECT_FALSE(info.OnDeviceAdded());
}

TEST_F(InfoTest, TranslatedReportKeepsTheUntranslatedTexts) {
    // The catalogue also translates "Microsoft Internet Explorer " and "No version specification",
    // but the expected report keeps both untranslated, while "mit " and "%sAdministratorrechten"
    // combine into "with administrator rights".
    program.write("de.po",
                  "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                  "msgid \"%sAdministratorrechten\"\nmsgstr \"%sadministrator rights\"\n\n"
                  "msgid \"mit \"\nmsgstr \"with \"\n\n"
                  "msgid \"Sicherheitscenter\"\nmsgstr \"Security centre\"\n\n"
                  "msgid \"Version der LoadDll: %s\"\nmsgstr \"LoadDll version: %s\"\n\n"
                  "msgid \"Der letzte von Tervio Client benutzte Port: %s\"\nmsgstr \"Last port: %s\"\n\n"
                  "msgid \"Virenscanner gefunden\"\nmsgstr \"Virus scanner found\"\n\n"
                  "msgid \"Microsoft Internet Explorer \"\nmsgstr \"Browser \"\n\n"
                  "msgid \"No version specification\"\nmsgstr \"Keine Versionsangabe\"\n");
    // msgfmt compiles the .po text into the binary .mo catalogue; the test needs it on PATH.
    ASSERT_EQ(testsupport::RunProgram({"msgfmt", "-o", program.file("de.mo"), program.file("de.po")}), 0);
    std::string error;
    ASSERT_TRUE(platform::BindCatalogue(program.file("de.mo"), &error)) << error;
    program.write("Loaddll.so", "plugin");
    has_version = false;
    // The list names "bash", which the stub snapshot holds, so the scanner line is translated too.
    program.write("VSFiles.txt", "bash\n");
    TInfo info(facts);
    info.LastPort = "COM7";
    const auto report = info.GetSystemReport();
    // Unbinding before the checks keeps the catalogue from reaching later tests, even when a check
    // fails.
    platform::UnbindCatalogue();
    EXPECT_EQ(report,
              "Debian GNU/Linux 12 (bookworm)  (with administrator rights)\r\n"
              "Microsoft Internet Explorer \r\n"
              "\r\n"
              "LoadDll version: No version specification\r\n"
              "Last port: COM7\r\n"
              "Security centre\r\n"
              "Virus scanner found\r\n");
}

TEST_F(InfoTest, LoaderControlVersionIsReadFromItsVersionBlock) {
    facts.FileVersionNumbers = nullptr;  // the real reader
    // This test program carries a version block with the project's version; the mixed-case copy
    // tests the real reader and the letter-case search together.
    std::filesystem::copy_file("/proc/self/exe", program.path() / "loaddll.SO");
    TInfo info(facts);
    EXPECT_EQ(info.GetLoadDllVersionText(), std::string("Version der LoadDll: ") + TERVIO_PROJECT_VERSION);
    program.write("other", "no version block here");
    // A file without a version block and a missing file give the same text.
    EXPECT_EQ(info.GetFileVersionText(program.file("other")), "No version specification");
    EXPECT_EQ(info.GetFileVersionText(program.file("missing")), "No version specification");
}

TEST_F(InfoTest, ReportOfThisSystem) {
    // Every fact from the system itself, but the port registry in the test's folder.
    ::setenv("TERVIO_PORT_REGISTRY", work.file("ports.ini").c_str(), 1);
    ::unsetenv("TERVIO_COM_DIR");
    // With no facts given, every fact comes from the system itself.
    TInfo info;
    const auto report = info.GetSystemReport();
    const auto product = platform::OSProductName();
    // rfind with position 0 checks that the report starts with the product name.
    EXPECT_EQ(report.rfind(product + "  (", 0), 0u) << report;
    EXPECT_NE(report.find("Administratorrechten)\r\nMicrosoft Internet Explorer \r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\nDer letzte von Tervio Client benutzte Port: \r\nSicherheitscenter\r\n"),
              std::string::npos);
    // The real system's version must not be 5.0, the numbers that skip the port list.
    EXPECT_FALSE(info.OS()->VersionMajor() == 5 && info.OS()->VersionMinor() == 0);
    ::unsetenv("TERVIO_PORT_REGISTRY");
}

}  // namespace
